/*
 * Turns a file name into a short type badge and a badge colour into RGB values or a name. The name
 * is first reduced to a lower-case extension, which is looked up in a fixed table of families; an
 * unlisted extension supplies its own text. The colour functions work from the enum alone, and
 * nothing here changes shared state.
 */
#include "viewrules/attachments/AttachmentBadge.h"

#include "model/TextUtilities.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace nalvo::attachments {

namespace {

struct Family {
    std::initializer_list<std::string_view> extensions;
    std::string_view text;
    BadgeColor color;
};

// Entries must be lower-case, because the lookup compares them exactly with an already lower-cased
// extension. The first family that lists an extension wins.
const std::array<Family, 6> families{{
    {{"pdf"}, "PDF", BadgeColor::pdf},
    {{"doc", "docx", "pages", "rtf"}, "DOC", BadgeColor::document},
    {{"xls", "xlsx", "numbers", "csv"}, "XLS", BadgeColor::spreadsheet},
    {{"ppt", "pptx", "key"}, "PPT", BadgeColor::presentation},
    {{"png", "jpg", "jpeg", "gif", "heic", "webp", "tiff", "svg"}, "IMG", BadgeColor::image},
    {{"zip", "rar", "7z", "gz", "tar"}, "ZIP", BadgeColor::archive},
}};

// The first `count` characters of UTF-8 text; invalid text is cut at a byte count.
std::string firstCharacters(std::string_view text, long count) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text.substr(0, static_cast<std::size_t>(count)));
    // The offset function does not stop at the end of the text, so the count is limited to the
    // characters present: "7zip" asked for 9 stops after 4.
    const char* end = g_utf8_offset_to_pointer(text.data(), std::min<long>(count, g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))));
    return std::string(text.data(), static_cast<std::size_t>(end - text.data()));
}

std::string uppercased(const std::string& text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    // GLib allocates the result, so it is released with g_free, not delete.
    std::unique_ptr<gchar, decltype(&g_free)> upper(g_utf8_strup(text.data(), static_cast<gssize>(text.size())), g_free);
    return upper ? std::string(upper.get()) : text;
}

}  // namespace

// Slashes at the end go first, or the last component would be empty: "mail/Report.PDF/" becomes
// "Report.PDF", then "pdf". "backup.tar.gz" gives only "gz".
std::string attachmentPathExtension(std::string_view filename) {
    while (!filename.empty() && filename.back() == '/') filename.remove_suffix(1);
    if (const auto slash = filename.rfind('/'); slash != std::string_view::npos) filename.remove_prefix(slash + 1);
    const auto dot = filename.rfind('.');
    // A leading dot names a hidden file, a trailing one gives nothing.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == filename.size()) return {};
    return model::lowercased(filename.substr(dot + 1));
}

AttachmentBadge attachmentBadge(std::string_view filename) {
    const std::string extension = attachmentPathExtension(filename);
    if (extension.empty()) return {"FILE", BadgeColor::other};
    for (const Family& family : families)
        if (std::find(family.extensions.begin(), family.extensions.end(), extension) != family.extensions.end())
            return {std::string(family.text), family.color};
    // "notes.markdown" reaches this point and gives "MARK". Cutting by characters keeps a
    // multi-byte letter whole.
    return {uppercased(firstCharacters(extension, 4)), BadgeColor::other};
}

BadgeRGB badgeRGB(BadgeColor color) {
    switch (color) {
    case BadgeColor::pdf: return {0.82, 0.25, 0.18};
    case BadgeColor::document: return {0.18, 0.44, 0.84};
    case BadgeColor::spreadsheet: return {0.12, 0.56, 0.31};
    case BadgeColor::presentation: return {0.85, 0.45, 0.12};
    case BadgeColor::image: return {0.56, 0.27, 0.68};
    case BadgeColor::archive: return {0.55, 0.42, 0.28};
    case BadgeColor::other: break;
    }
    // Grey for other, and for a value outside the enum.
    return {0.45, 0.45, 0.45};
}

std::string_view badgeColorName(BadgeColor color) {
    switch (color) {
    case BadgeColor::pdf: return "pdf";
    case BadgeColor::document: return "document";
    case BadgeColor::spreadsheet: return "spreadsheet";
    case BadgeColor::presentation: return "presentation";
    case BadgeColor::image: return "image";
    case BadgeColor::archive: return "archive";
    case BadgeColor::other: break;
    }
    return "other";
}

}  // namespace nalvo::attachments
