#pragma once

// What the program and its PDF drawing process (nalvo-pdf, installed beside it) say to
// each other over one socket. Every message is a header of two native 32-bit numbers,
// its kind and the length of what follows, then that many bytes:
//   helper -> program  ready (0 bytes), once it has started;
//   program -> helper  open (the PDF's bytes), once;
//   helper -> program  opened (page count: i32) or problem (PdfProblem code: i32);
//   program -> helper  draw (page index, longest side in pixels: i32, i32);
//   helper -> program  page (page index, width, height: i32 each, then width*height
//                      pixels of Cairo's ARGB32, rows without padding) or problem.
// The program trusts nothing the helper says: every length and size is checked.

#include <cstdint>

namespace nalvo::attachments::pdfhelper {

inline constexpr const char* programFileName = "nalvo-pdf";

enum class Message : std::uint32_t {
    ready = 1,
    open = 2,
    opened = 3,
    draw = 4,
    page = 5,
    problem = 6,
};

struct Header {
    std::uint32_t kind = 0;
    std::uint32_t length = 0;
};

// Larger files are not previewed at all.
inline constexpr std::uint32_t maxDocumentBytes = 64u * 1024 * 1024;
// The longest side a page is ever drawn at.
inline constexpr int maxPixelSize = 4096;
// CPU time the helper may spend on one message before the kernel ends it.
inline constexpr int cpuSecondsPerMessage = 8;

// The problem codes, as PdfProblem numbers them.
inline constexpr std::int32_t problemLocked = 1;
inline constexpr std::int32_t problemDamaged = 2;

}  // namespace nalvo::attachments::pdfhelper
