#pragma once

#include <string>
#include <string_view>

namespace nalvo::attachments {

// The colour family of a type badge; the stylesheet draws each one
// ("nalvo-badge-<name>" with the name of badgeColorName).
enum class BadgeColor { pdf, document, spreadsheet, presentation, image, archive, other };

struct BadgeRGB {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const BadgeRGB&) const = default;
};

struct AttachmentBadge {
    std::string text;  // at most four characters
    BadgeColor color = BadgeColor::other;
    bool operator==(const AttachmentBadge&) const = default;
};

// The file name's extension (after the last dot of its last path component; none
// for ".profile" or "name."), lower-cased.
std::string attachmentPathExtension(std::string_view filename);

// The badge for a file name: a known family ("PDF", "DOC", ...), else the first
// four characters of the extension upper-cased, else "FILE".
AttachmentBadge attachmentBadge(std::string_view filename);

// sRGB components of the colour, opacity 1.
BadgeRGB badgeRGB(BadgeColor color);
std::string_view badgeColorName(BadgeColor color);

}  // namespace nalvo::attachments
