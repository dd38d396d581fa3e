#include "viewrules/attachments/PreviewPdf.h"

#include "support/ProcessWatch.h"
#include "support/Bounds.h"
#include "support/SamplePdf.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <functional>
#include <iterator>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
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
using test::processRunning;
using test::residentBytes;

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for a condition that another process brings about.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + test::bound(within);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An executable shell script.
void writeScript(const std::filesystem::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// The share of the page's pixels that are dark.
double inkShare(const PdfPageImage& image) {
    std::size_t dark = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, image.pixels.data() + static_cast<std::size_t>(y) * image.stride + x * 4, 4);
            if (((pixel >> 8) & 0xff) < 128) ++dark;
        }
    return static_cast<double>(dark) / (image.width * image.height);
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

TEST(PreviewPdfTest, TextDrawsInTheFontsOfTheFileAndOfTheComputer) {
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "fonts in the file" : "standard fonts");
        const PdfPreview preview = renderPdfPage(test::textPdf(embedded), 0, 800);
        ASSERT_TRUE(preview.page) << static_cast<int>(preview.problem.value_or(PdfProblem::unavailable));
        // Three lines of bold text at 40 points cover a good part of the page.
        EXPECT_GT(inkShare(*preview.page), 0.05);
        EXPECT_LT(inkShare(*preview.page), 0.6);
    }
}

// The drawing process is handed a document from mail: nothing of the user's goes with it.
TEST(PreviewPdfTest, TheDrawingProcessHasNothingOfTheUsersAndIsShutIn) {
    PdfRenderer renderer;
    ASSERT_TRUE(renderer.open(test::samplePdf({{200, 200, 1, 0, 0}})).pageCount == 1);
    const auto process = renderer.processID();
    ASSERT_TRUE(process);
    const std::filesystem::path proc = "/proc/" + std::to_string(*process);
    EXPECT_EQ(fileText(proc / "environ"), "");
    EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), "/");
    const std::string status = fileText(proc / "status");
    EXPECT_NE(status.find("\nNoNewPrivs:\t1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nSeccomp:\t2\n"), std::string::npos) << status;
    // It leads a group of its own, which ends with the preview.
    EXPECT_EQ(getpgid(*process), *process);
    // It still draws.
    const PdfPreview page = renderer.render(0, 100);
    ASSERT_TRUE(page.page);
    EXPECT_EQ(middle(*page.page), (std::array<int, 3>{255, 0, 0}));
}

TEST(PreviewPdfTest, WithoutItsOwnPathTheProgramRunsNoDrawingProgramFromTheCurrentFolder) {
    test::TempDir dir;
    // What a folder the program was started in might hold.
    writeScript(dir / "nalvo-pdf", ": > " + (dir / "ran").string() + "\n");
    const pid_t child = fork();
    if (child == 0) {
        // A process in which /proc/self/exe cannot be read: /proc covered, in a mount
        // namespace of its own.
        const bool root = geteuid() == 0;
        if (unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            _exit(10);
        if (std::filesystem::exists("/proc/self/exe") || chdir(dir.path().c_str()) != 0) _exit(11);
        const PdfPreview preview = renderPdfPage(test::samplePdf({{200, 200, 1, 0, 0}}), 0, 100);
        _exit(preview.problem == PdfProblem::unavailable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no mount namespace for a test on this computer";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// A drawing process that starts another, which holds the socket: a stop ends both at
// once, and the call waiting on the socket returns.
TEST(PreviewPdfTest, AStopEndsTheDrawingProcessAndEverythingItStarted) {
    test::TempDir dir;
    const auto childFile = dir / "child";
    writeScript(dir / "helper",
                // Says it is ready, starts a child holding the socket, then never answers.
                "exec 3<&0\n"
                "/bin/sleep 600 &\n"
                "echo $! > " + childFile.string() + ".tmp\n"
                "/bin/mv " + childFile.string() + ".tmp " + childFile.string() + "\n"
                "printf '\\001\\000\\000\\000\\000\\000\\000\\000' >&3\n"
                "exec /bin/sleep 600\n");
    std::optional<int> helper, child;
    {
        PdfRenderer renderer(dir / "helper");
        std::stop_source stop;
        const auto began = std::chrono::steady_clock::now();
        auto opened = std::async(std::launch::async, [&] {
            return renderer.open(test::samplePdf({{200, 200, 1, 0, 0}}), stop.get_token(),
                                 began + std::chrono::minutes(2));
        });
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(childFile); }));
        child = std::stoi(fileText(childFile));
        helper = renderer.processID();
        ASSERT_TRUE(helper);
        ASSERT_TRUE(processRunning(*child));
        stop.request_stop();
        ASSERT_EQ(opened.wait_for(test::bound(std::chrono::seconds(10))), std::future_status::ready);
        // At once, not at the deadline.
        EXPECT_LT(std::chrono::steady_clock::now(), began + std::chrono::minutes(2));
        EXPECT_EQ(opened.get().problem, PdfProblem::damaged);
        EXPECT_TRUE(eventually([&] { return !processRunning(*child); }));
    }
    EXPECT_FALSE(processExists(*helper));
    EXPECT_FALSE(processRunning(*child));
}

}  // namespace
