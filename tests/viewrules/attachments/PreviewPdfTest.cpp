#include "viewrules/attachments/PreviewPdf.h"

#include "support/SamplePdf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

using namespace nalvo;
using namespace nalvo::attachments;

namespace {

// The colour in the middle of a drawn page, as 0-255 red, green, blue.
std::array<int, 3> middle(const PdfPageImage& image) {
    const std::size_t at = static_cast<std::size_t>(image.height / 2) * static_cast<std::size_t>(image.stride) +
                           static_cast<std::size_t>(image.width / 2) * 4;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, image.pixels.data() + at, 4);
    return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
            static_cast<int>(pixel & 0xff)};
}

TEST(PreviewPdfTest, DrawsTheAskedPageFittedToTheSize) {
    const std::string pdf = test::samplePdf({{612, 792, 1, 0, 0}, {792, 612, 0, 1, 0}, {100, 100, 0, 0, 1}});

    struct Case {
        int asked;
        int width, height;
        std::array<int, 3> colour;
    };
    // Upright and landscape pages take the longer side; a page past either end is the nearest.
    for (const Case& c : {Case{0, 773, 1000, {255, 0, 0}}, Case{1, 1000, 773, {0, 255, 0}},
                          Case{2, 1000, 1000, {0, 0, 255}}, Case{7, 1000, 1000, {0, 0, 255}},
                          Case{-3, 773, 1000, {255, 0, 0}}}) {
        SCOPED_TRACE(c.asked);
        const PdfPreview preview = renderPdfPage(pdf, c.asked, 1000);
        ASSERT_TRUE(preview.page) << static_cast<int>(preview.problem.value_or(PdfProblem::unavailable));
        EXPECT_EQ(preview.pageCount, 3);
        EXPECT_EQ(preview.page->width, c.width);
        EXPECT_EQ(preview.page->height, c.height);
        EXPECT_GE(preview.page->stride, c.width * 4);
        EXPECT_EQ(preview.page->pixels.size(), static_cast<std::size_t>(preview.page->stride) * c.height);
        EXPECT_EQ(middle(*preview.page), c.colour);
    }
}

TEST(PreviewPdfTest, BadDocumentsAreSaidNeverDrawn) {
    // A page claiming to be kilometres wide is drawn at the asked size all the same.
    const PdfPreview huge = renderPdfPage(test::samplePdf({{14400, 200, 0, 0, 0}}), 0, 500);
    ASSERT_TRUE(huge.page);
    EXPECT_EQ(huge.page->width, 500);
    EXPECT_LE(huge.page->height, 8);

    struct Case {
        const char* name;
        std::string bytes;
        PdfProblem problem;
    };
    const std::string real = test::samplePdf({{200, 200, 1, 1, 1}});
    for (const Case& c : {Case{"locked", test::lockedPdf(), PdfProblem::locked},
                          Case{"empty", "", PdfProblem::damaged},
                          Case{"header only", "%PDF-1.4 not much of a document", PdfProblem::damaged},
                          Case{"cut short", real.substr(0, real.size() / 3), PdfProblem::damaged},
                          Case{"no PDF", "GIF89a\x01\x00\x01\x00", PdfProblem::damaged}}) {
        SCOPED_TRACE(c.name);
        const PdfPreview preview = renderPdfPage(c.bytes, 0, 500);
        EXPECT_FALSE(preview.page);
        EXPECT_EQ(preview.problem, c.problem);
    }
}

}  // namespace
