#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nalvo::attachments {

// Why a PDF shows no page.
enum class PdfProblem {
    unavailable,  // the PDF library cannot be loaded on this computer
    locked,       // it needs a password
    damaged,      // it is no PDF we can read, or the page is unusable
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

// Draws page `pageIndex` (from 0, clamped into the document) of the PDF `bytes`, its
// longer side `maxPixelSize` pixels whatever size the page claims. Bad, locked and
// empty documents give a problem, never a throw. Any thread; the library is loaded
// at the first call, so the program's start never pays for it.
PdfPreview renderPdfPage(std::string_view bytes, int pageIndex, int maxPixelSize);

}  // namespace nalvo::attachments
