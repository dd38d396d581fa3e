/*
 * Checks the small badge shown for an attachment: a short text and a colour family, both derived
 * from the filename alone. The extension of the last path component decides, ignoring case, and
 * the family then gives the RGB colour and the name.
 */
#include "viewrules/attachments/AttachmentBadge.h"

#include <gtest/gtest.h>

#include <string>

using namespace nalvo::attachments;

namespace {

TEST(AttachmentBadgeTest, BadgeByExtension) {
    // A known extension gives its family's fixed text, so docx and rtf both read DOC. An unknown
    // one is shown itself, in capitals and cut to four characters: markdown becomes MARK. Without
    // an extension the text is FILE.
    struct Case {
        const char* filename;
        const char* text;
        BadgeColor color;
    };
    const Case cases[] = {
        {"Report.PDF", "PDF", BadgeColor::pdf},
        {"letter.docx", "DOC", BadgeColor::document},
        {"notes.rtf", "DOC", BadgeColor::document},
        {"budget.numbers", "XLS", BadgeColor::spreadsheet},
        {"data.csv", "XLS", BadgeColor::spreadsheet},
        {"deck.key", "PPT", BadgeColor::presentation},
        {"photo.JPEG", "IMG", BadgeColor::image},
        {"logo.svg", "IMG", BadgeColor::image},
        {"backup.tar.gz", "ZIP", BadgeColor::archive},  // the last extension decides
        {"bundle.7z", "ZIP", BadgeColor::archive},
        {"model.stl", "STL", BadgeColor::other},
        {"page.markdown", "MARK", BadgeColor::other},  // four characters at most
        {"carte.fiché", "FICH", BadgeColor::other},    // characters, not bytes
        {"straße.öl", "ÖL", BadgeColor::other},
        {"README", "FILE", BadgeColor::other},
        {"trailing.", "FILE", BadgeColor::other},
        {".profile", "FILE", BadgeColor::other},  // a hidden file's name is no extension
        {"", "FILE", BadgeColor::other},
        {"folder.pdf/inner", "FILE", BadgeColor::other},  // only the last path component counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        // The name is used as it comes, even when it is empty or ends in a dot; both have no
        // extension to show.
        const AttachmentBadge badge = attachmentBadge(c.filename);
        EXPECT_EQ(badge.text, c.text);
        EXPECT_EQ(badge.color, c.color);
    }
}

TEST(AttachmentBadgeTest, ColoursOfTheFamilies) {
    EXPECT_EQ(badgeRGB(BadgeColor::pdf), (BadgeRGB{0.82, 0.25, 0.18}));
    EXPECT_EQ(badgeRGB(BadgeColor::image), (BadgeRGB{0.56, 0.27, 0.68}));
    EXPECT_EQ(badgeRGB(BadgeColor::other), (BadgeRGB{0.45, 0.45, 0.45}));
    EXPECT_EQ(badgeColorName(BadgeColor::spreadsheet), "spreadsheet");
}

}  // namespace
