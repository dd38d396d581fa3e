#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace nalvo::attachments {

// Why a PDF shows no page.
enum class PdfProblem {
    unavailable,  // the drawing program cannot be started on this computer
    locked,       // it needs a password
    damaged,      // it is no PDF we can read, the page is unusable, or drawing it broke a limit
};

// One page drawn for showing: premultiplied ARGB in native byte order (Cairo's
// ARGB32), `stride` bytes per row, on white as on paper.
struct PdfPageImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

struct PdfPreview {
    int pageCount = 0;
    std::optional<PdfPageImage> page;
    std::optional<PdfProblem> problem;
};

// How long reading a PDF and drawing a page may take together, and the address space
// of the process that does it: a PDF can ask for any amount of both.
inline constexpr std::chrono::seconds kPdfTimeLimit{8};
inline constexpr std::size_t kPdfMemoryLimit = 512u * 1024 * 1024;

// One PDF, read once by a drawing process of its own (nalvo-pdf, beside the program)
// that keeps it for paging through. A page that takes longer than its deadline, or more
// memory or CPU time than the process is allowed, ends the process and is `damaged`;
// so does a stop asked through the token, and then the renderer draws nothing more.
// The process starts with an empty environment in "/" and in a process group of its
// own, which ends as a whole: anything it started ends with it.
// One call at a time, from any thread; the process ends with the renderer.
class PdfRenderer {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    PdfRenderer();
    // Runs `program` as the drawing process instead (tests).
    explicit PdfRenderer(std::filesystem::path program);
    ~PdfRenderer();
    PdfRenderer(const PdfRenderer&) = delete;
    PdfRenderer& operator=(const PdfRenderer&) = delete;

    // Starts the process and hands it the document: its page count, or why not. Once.
    PdfPreview open(std::string_view bytes, std::stop_token stop = {}, std::optional<Deadline> deadline = {});
    // Page `pageIndex` (from 0, clamped into the document) of the opened document, its
    // longer side `maxPixelSize` pixels whatever size the page claims.
    PdfPreview render(int pageIndex, int maxPixelSize, std::stop_token stop = {},
                      std::optional<Deadline> deadline = {});

    bool isOpen() const { return pageCount_ > 0; }
    // The drawing process while it runs.
    std::optional<int> processID() const;

private:
    bool spent() const;
    bool start();
    void end();
    void kill();

    std::optional<std::filesystem::path> program_;
    mutable std::mutex mutex_;
    int process_ = -1;
    int socket_ = -1;
    int pageCount_ = 0;
    bool spent_ = false;
};

// Draws page `pageIndex` of the PDF `bytes` in a process of its own that ends with the
// call (see PdfRenderer). Bad, locked and empty documents give a problem, never a throw.
// Any thread.
PdfPreview renderPdfPage(std::string_view bytes, int pageIndex, int maxPixelSize);

}  // namespace nalvo::attachments
