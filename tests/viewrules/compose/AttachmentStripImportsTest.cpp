/*
 * Checks the names given to picked photos and how importItems sorts picked items: images are
 * returned for the body in their original order, other files are written out and listed as
 * attachments.
 */
#include "viewrules/compose/AttachmentStripImports.h"

#include "compose/ComposeDraft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nalvo::compose {
namespace {

TEST(AttachmentStripImports, PhotosAreNamedByTheirPlaceInTheSelection) {
    // The index counts from 0 but the name from 1, and a photo picked alone gets no number.
    EXPECT_EQ(photoBaseName(0, 1), "Photo");
    EXPECT_EQ(photoBaseName(0, 3), "Photo 1");
    EXPECT_EQ(photoBaseName(2, 3), "Photo 3");
}

TEST(AttachmentStripImports, ImagesGoIntoTheBodyAndDocumentsBecomeAttachments) {
    test::TempDir dir;
    const Folders folders = Folders::under(dir.path());
    const std::vector<editor::ComposeImages::Item> items{
        {{'j', 'p', 'g'}, "Photo 1.jpeg", "image/jpeg"},
        {{'%', 'P', 'D', 'F'}, "Scan.pdf", "application/pdf"},
        {{'g'}, "Sketch.png", "image/png"},
    };
    const auto imported = importItems(items, folders);
    ASSERT_EQ(imported.inlineImages.size(), 2u);
    EXPECT_EQ(imported.inlineImages[1].filename, "Sketch.png");
    ASSERT_EQ(imported.attachments.size(), 1u);
    const auto& scan = imported.attachments.front();
    EXPECT_EQ(scan.filename, "Scan.pdf");
    EXPECT_EQ(scan.mimeType, "application/pdf");
    EXPECT_EQ(scan.size, 4);
    // Reading the file back through the attachment's own URL shows that the bytes were stored, not
    // just described.
    std::ifstream in(attachmentFilePath(scan.url));
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "%PDF");
}

}  // namespace
}  // namespace nalvo::compose
