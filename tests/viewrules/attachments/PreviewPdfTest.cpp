#include "viewrules/attachments/PreviewPdf.h"

#include "support/ProcessWatch.h"
#include "support/SamplePdf.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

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

using test::processExists;
using test::residentBytes;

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

TEST(PreviewPdfTest, AProcessReadsTheDocumentOnceAndDrawsEveryPageFromIt) {
    const std::string pdf = test::samplePdf({{200, 200, 1, 0, 0}, {200, 200, 0, 1, 0}, {200, 200, 0, 0, 1}});
    std::optional<int> process;
    {
        PdfRenderer renderer;
        EXPECT_FALSE(renderer.processID());
        const PdfPreview opened = renderer.open(pdf);
        ASSERT_TRUE(renderer.isOpen());
        EXPECT_EQ(opened.pageCount, 3);
        process = renderer.processID();
        ASSERT_TRUE(process);
        for (const auto& [page, colour] : std::vector<std::pair<int, std::array<int, 3>>>{
                 {2, {0, 0, 255}}, {0, {255, 0, 0}}, {1, {0, 255, 0}}, {1, {0, 255, 0}}}) {
            SCOPED_TRACE(page);
            const PdfPreview preview = renderer.render(page, 300);
            ASSERT_TRUE(preview.page);
            EXPECT_EQ(preview.pageCount, 3);
            EXPECT_EQ(middle(*preview.page), colour);
            // The same process, holding the document it was handed once.
            EXPECT_EQ(renderer.processID(), process);
        }
        EXPECT_TRUE(processExists(*process));
    }
    // It ends with its renderer.
    EXPECT_FALSE(processExists(*process));
}

TEST(PreviewPdfTest, APageThatAsksForTooMuchEndsWithinTheLimits) {
    const std::size_t before = residentBytes();
    const std::vector<std::pair<const char*, test::HostilePdf>> cases{
        {"huge inline image", test::HostilePdf::hugeInlineImage},
        {"a million saves", test::HostilePdf::nestedSaves},
        {"forms drawing forms", test::HostilePdf::nestedForms},
        {"a million triangles", test::HostilePdf::bigShading},
    };
    // Side by side: each ends by its own limits.
    std::vector<std::future<PdfPreview>> drawn;
    for (const auto& [name, kind] : cases) {
        const std::string pdf = test::hostilePdf(kind);
        EXPECT_LT(pdf.size(), 64u * 1024) << name;
        drawn.push_back(std::async(std::launch::async, [pdf] { return renderPdfPage(pdf, 0, 2000); }));
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].first);
        const PdfPreview preview = drawn[index].get();
        // Drawn, or said to be no PDF that can be shown.
        if (!preview.page) {
            EXPECT_EQ(preview.problem, PdfProblem::damaged);
        }
    }
    // What the pages asked for was never this process's.
    EXPECT_LT(residentBytes(), before + 128u * 1024 * 1024);

    // A good document still shows.
    const PdfPreview good = renderPdfPage(test::samplePdf({{200, 200, 0, 0, 1}}), 0, 400);
    ASSERT_TRUE(good.page);
    EXPECT_EQ(middle(*good.page), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace
