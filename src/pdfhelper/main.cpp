// nalvo-pdf: draws the pages of one PDF from mail for the attachment preview. The
// program starts it with its limits already set (address space, CPU time), an empty
// environment and "/" as its folder, and speaks to it over the socket on standard input
// and output; a PDF that makes the drawing run away ends this process, not the program.
// It shuts itself in before it reads the document, so a fault in the PDF library that
// hands the document control gets no further than this process. Nothing here is trusted
// by the program.

#include "pdfhelper/Confinement.h"
#include "viewrules/attachments/PdfHelperProtocol.h"

#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace nalvo::attachments;

constexpr int kSocket = STDIN_FILENO;

bool readAll(void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = read(kSocket, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(const void* from, std::size_t size) {
    const auto* at = static_cast<const char*>(from);
    while (size > 0) {
        const ssize_t put = write(kSocket, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool send(pdfhelper::Message kind, const void* body, std::size_t length) {
    const pdfhelper::Header header{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(length)};
    return writeAll(&header, sizeof header) && (length == 0 || writeAll(body, length));
}

bool sendNumber(pdfhelper::Message kind, std::int32_t number) { return send(kind, &number, sizeof number); }

// The CPU limit counts the whole life of the process: each message gets its own
// allowance on top of what was spent before, within the hard limit the program set.
void allowCpuForOneMessage() {
    rusage usage{};
    rlimit limit{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || getrlimit(RLIMIT_CPU, &limit) != 0) return;
    rlim_t soft = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1 +
                  pdfhelper::cpuSecondsPerMessage;
    if (limit.rlim_max != RLIM_INFINITY) soft = std::min(soft, limit.rlim_max);
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_CPU, &limit);
}

struct Document {
    PopplerDocument* document = nullptr;
    int pageCount = 0;
};

bool open(Document& into, std::uint32_t length) {
    if (into.document || length > pdfhelper::maxDocumentBytes) return false;
    auto* bytes = static_cast<char*>(g_malloc(std::max<std::uint32_t>(length, 1)));
    if (!readAll(bytes, length)) return false;
    GBytes* data = g_bytes_new_take(bytes, length);
    GError* error = nullptr;
    // No password: the empty one is tried all the same, and with one given this
    // library's second try of a locked document from bytes reads a null stream.
    into.document = length ? poppler_document_new_from_bytes(data, nullptr, &error) : nullptr;
    g_bytes_unref(data);
    if (!into.document) {
        const bool locked = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        if (error) g_error_free(error);
        return sendNumber(pdfhelper::Message::problem,
                          locked ? pdfhelper::problemLocked : pdfhelper::problemDamaged);
    }
    into.pageCount = poppler_document_get_n_pages(into.document);
    if (into.pageCount <= 0) return sendNumber(pdfhelper::Message::problem, pdfhelper::problemDamaged);
    return sendNumber(pdfhelper::Message::opened, into.pageCount);
}

bool draw(const Document& document, std::int32_t index, std::int32_t maxPixelSize) {
    const auto damaged = [] { return sendNumber(pdfhelper::Message::problem, pdfhelper::problemDamaged); };
    if (!document.document || document.pageCount <= 0 || maxPixelSize <= 0 || maxPixelSize > pdfhelper::maxPixelSize)
        return damaged();
    index = std::clamp(index, 0, document.pageCount - 1);
    PopplerPage* page = poppler_document_get_page(document.document, index);
    if (!page) return damaged();
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        g_object_unref(page);
        return damaged();
    }
    // Whatever size the page claims, the drawing has a bounded size.
    const double scale = maxPixelSize / std::max(width, height);
    const int pixelWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxPixelSize);
    const int pixelHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxPixelSize);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_object_unref(page);
        return damaged();
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    g_object_unref(page);

    const std::size_t row = static_cast<std::size_t>(pixelWidth) * 4;
    const std::size_t length = 3 * sizeof(std::int32_t) + row * static_cast<std::size_t>(pixelHeight);
    const std::int32_t facts[3] = {index, pixelWidth, pixelHeight};
    const pdfhelper::Header header{static_cast<std::uint32_t>(pdfhelper::Message::page),
                                   static_cast<std::uint32_t>(length)};
    bool sent = writeAll(&header, sizeof header) && writeAll(facts, sizeof facts);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    for (int y = 0; sent && y < pixelHeight; ++y) sent = writeAll(pixels + stride * static_cast<std::size_t>(y), row);
    cairo_surface_destroy(surface);
    return sent;
}

}  // namespace

int main() {
    if (!nalvo::pdfhelper::confineForDrawing()) return 1;
    if (!send(pdfhelper::Message::ready, nullptr, 0)) return 1;
    Document document;
    for (;;) {
        pdfhelper::Header header;
        if (!readAll(&header, sizeof header)) return 0;  // the program is done with us
        allowCpuForOneMessage();
        switch (static_cast<pdfhelper::Message>(header.kind)) {
        case pdfhelper::Message::open:
            if (!open(document, header.length)) return 1;
            break;
        case pdfhelper::Message::draw: {
            std::int32_t asked[2] = {0, 0};
            if (header.length != sizeof asked || !readAll(asked, sizeof asked)) return 1;
            if (!draw(document, asked[0], asked[1])) return 1;
            break;
        }
        default: return 1;
        }
    }
}
