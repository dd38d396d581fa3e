/*
 * Checks the rules behind a message's attachment list: which images get a preview, the texts of
 * the header and the download button, what a click or menu offers, and how the preview window
 * treats a file. The rules work on attachment records and plain values, without reading any file.
 * Files for the preview window are prepared one by one and kept in a map by attachment id, while
 * the attachment list alone sets their order.
 */
#include "viewrules/attachments/AttachmentListRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace nalvo;
using namespace nalvo::attachments;

namespace {

// Each call draws a new id, so files with the same name and size are still told apart.
model::MailAttachment file(std::string name, std::string type, std::int64_t size) {
    model::MailAttachment attachment;
    attachment.id = UUID::random();
    attachment.filename = std::move(name);
    attachment.mimeType = std::move(type);
    attachment.size = size;
    return attachment;
}

TEST(AttachmentListRulesTest, WhichImagesArePreviewed) {
    struct Case {
        const char* type;
        std::int64_t size;
        bool previewed;
    };
    const Case cases[] = {
        {"image/png", 1000, true},
        {"IMAGE/JPEG", kMaxImagePreviewBytes, true},  // the boundary is included
        {"image/jpeg", kMaxImagePreviewBytes + 1, false},
        {"image/svg+xml", 100, false},
        {"Image/SVG+XML", 100, false},
        {"application/pdf", 100, false},
        {"text/plain", 100, false},
    };
    // The type is compared ignoring case. SVG is left out although its type begins with image/,
    // and an image one byte over the limit is left out as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(isImagePreviewCandidate(file("x", c.type, c.size)), c.previewed);
    }

    const auto photo = file("photo.png", "image/png", 10);
    const auto inlined = file("logo.png", "image/png", 10);
    const auto vector = file("logo.svg", "image/svg+xml", 10);
    const auto report = file("report.pdf", "application/pdf", 10);
    const auto second = file("second.jpg", "image/jpeg", 10);
    const std::vector<model::MailAttachment> all{photo, inlined, vector, report, second};
    // Of the five, inlined drops out by its id, vector and report by their types. The two left
    // keep their order from the list.
    const auto shown = imagePreviewAttachments(all, {inlined.id}, true);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, photo.id);
    EXPECT_EQ(shown[1].id, second.id);
    // With the last argument false the result is empty, whatever the files are.
    EXPECT_TRUE(imagePreviewAttachments(all, {}, false).empty());
}

TEST(AttachmentListRulesTest, HeaderAndDownloadAllTexts) {
    EXPECT_EQ(attachmentListSummary({file("a.pdf", "application/pdf", 2048)}), "\u00B7 1 file \u00B7 2.0 KB");
    // The sizes are added up: 1000 + 500 + 24 = 1524 bytes, shown with one decimal as 1.5 KB.
    EXPECT_EQ(attachmentListSummary({file("a", "", 1000), file("b", "", 500), file("c", "", 24)}),
              "\u00B7 3 files \u00B7 1.5 KB");
    EXPECT_FALSE(showsDownloadAll(1));
    EXPECT_TRUE(showsDownloadAll(2));

    struct Case {
        std::size_t count;
        bool toFolder;
        const char* folder;
        const char* help;
    };
    const Case cases[] = {
        {2, false, "/home/ann/Downloads", "Save all 2 attachments to a folder"},
        {3, true, "/home/ann/Downloads", "Save all 3 attachments to Downloads"},
        {3, true, "/home/ann/Mail files/", "Save all 3 attachments to Mail files"},
    };
    // The text names just the last component of the folder's path, and a trailing slash doesn't
    // make that name empty. When the files don't go to a set folder, the path is left out of the
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help);
        EXPECT_EQ(downloadAllHelp(c.count, c.toFolder, c.folder), c.help);
    }
}

TEST(AttachmentListRulesTest, ClicksMenusAndThePreviewOrder) {
    // The first argument wins: while it is true a click does nothing, even for a file that could
    // be previewed.
    EXPECT_EQ(chipClickCommand(true, true), std::nullopt);
    EXPECT_EQ(chipClickCommand(false, true), ChipCommand::preview);
    EXPECT_EQ(chipClickCommand(false, false), ChipCommand::open);
    EXPECT_EQ(chipMenuItems(true), (std::vector<ChipMenuItem>{{"Preview", ChipCommand::preview},
                                                               {"Open", ChipCommand::open},
                                                               {"Save\u2026", ChipCommand::save}}));
    EXPECT_EQ(chipMenuItems(false).size(), 2u);

    const auto a = file("a", "", 1);
    const auto b = file("b", "", 1);
    const auto c = file("c", "", 1);
    // The second was previewed first; the window still pages in list order.
    std::map<UUID, std::filesystem::path> prepared{{b.id, "/p/b"}};
    // b is in the map already, so just a and c are left to prepare.
    EXPECT_EQ(attachmentsToPrepare({a, b, c}, prepared), (std::vector<model::MailAttachment>{a, c}));
    prepared[c.id] = "/p/c";
    prepared[a.id] = "/p/a";
    // c was added before a, and the map itself sorts by random ids. The paths come out as a, b, c
    // because the attachment list is walked, not the map.
    EXPECT_EQ(preparedPreviewFiles({a, b, c}, prepared), (std::vector<std::filesystem::path>{"/p/a", "/p/b", "/p/c"}));
}

TEST(AttachmentListRulesTest, HowThePreviewWindowShowsAFile) {
    struct Case {
        const char* type;
        const char* name;
        const char* leading;
        PreviewKind kind;
    };
    // The ELF bytes are written as two string literals because a hex escape takes in every hex
    // digit that follows: in one literal the E would become part of \x7f.
    const Case cases[] = {
        {"image/png", "a.png", "", PreviewKind::image},
        {"image/svg+xml", "a.svg", "", PreviewKind::external},
        {"application/octet-stream", "photo.jpg", "", PreviewKind::image},  // the name decides
        {"application/pdf", "a.pdf", "", PreviewKind::pdf},
        {"text/plain", "notes.txt", "", PreviewKind::text},
        {"text/csv", "data.csv", "", PreviewKind::text},
        {"text/html", "page.html", "", PreviewKind::external},
        {"application/zip", "a.zip", "", PreviewKind::external},
        {"application/x-shellscript", "run.sh", "", PreviewKind::refused},
        {"text/plain", "install.desktop", "", PreviewKind::refused},
        {"application/octet-stream", "tool", "\x7f" "ELF", PreviewKind::refused},
    };
    // A refusal outweighs a harmless type: install.desktop is refused by its name although it
    // claims text/plain, and tool by its leading bytes although neither its name nor its type says
    // anything. SVG and HTML are left to an external program instead of being drawn here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewKindFor(c.type, c.name, c.leading), c.kind);
    }
}

}  // namespace
