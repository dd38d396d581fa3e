#include "viewrules/attachments/PreviewPdf.h"

#include <cairo.h>
#include <gmodule.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#ifndef NALVO_POPPLER_GLIB_SONAME
#define NALVO_POPPLER_GLIB_SONAME "libpoppler-glib.so.8"
#endif

namespace nalvo::attachments {

namespace {

// The few calls we make, taken from the library when a PDF is first shown: linked
// in, its dozens of dependencies would be loaded at every start of the program.
struct Poppler {
    decltype(&poppler_document_new_from_bytes) documentFromBytes = nullptr;
    decltype(&poppler_document_get_n_pages) pageCount = nullptr;
    decltype(&poppler_document_get_page) page = nullptr;
    decltype(&poppler_page_get_size) pageSize = nullptr;
    decltype(&poppler_page_render) render = nullptr;
    decltype(&poppler_error_quark) errorQuark = nullptr;
};

template <class Function>
bool take(GModule* module, const char* name, Function& into) {
    gpointer symbol = nullptr;
    if (!g_module_symbol(module, name, &symbol) || !symbol) return false;
    into = reinterpret_cast<Function>(symbol);
    return true;
}

const Poppler* poppler() {
    static const std::optional<Poppler> loaded = []() -> std::optional<Poppler> {
        GModule* module = g_module_open(NALVO_POPPLER_GLIB_SONAME, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        if (!module) return std::nullopt;
        Poppler p;
        if (!take(module, "poppler_document_new_from_bytes", p.documentFromBytes) ||
            !take(module, "poppler_document_get_n_pages", p.pageCount) ||
            !take(module, "poppler_document_get_page", p.page) ||
            !take(module, "poppler_page_get_size", p.pageSize) || !take(module, "poppler_page_render", p.render) ||
            !take(module, "poppler_error_quark", p.errorQuark)) {
            g_module_close(module);
            return std::nullopt;
        }
        // Kept open for the program's life: its types stay registered with GObject.
        g_module_make_resident(module);
        return p;
    }();
    return loaded ? &*loaded : nullptr;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

PdfPreview problem(PdfProblem kind, int pageCount = 0) {
    PdfPreview preview;
    preview.pageCount = pageCount;
    preview.problem = kind;
    return preview;
}

}  // namespace

PdfPreview renderPdfPage(std::string_view bytes, int pageIndex, int maxPixelSize) {
    const Poppler* p = poppler();
    if (!p) return problem(PdfProblem::unavailable);
    if (bytes.empty() || maxPixelSize <= 0) return problem(PdfProblem::damaged);

    // The bytes outlive the document, which is gone when this returns.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> data(g_bytes_new_static(bytes.data(), bytes.size()),
                                                           g_bytes_unref);
    GError* error = nullptr;
    // No password: the empty one is tried all the same, and with one given this
    // library's second try of a locked document from bytes reads a null stream.
    std::unique_ptr<PopplerDocument, ObjectUnref> document(p->documentFromBytes(data.get(), nullptr, &error));
    if (!document) {
        const bool locked = error && error->domain == p->errorQuark() && error->code == POPPLER_ERROR_ENCRYPTED;
        if (error) g_error_free(error);
        return problem(locked ? PdfProblem::locked : PdfProblem::damaged);
    }
    const int count = p->pageCount(document.get());
    if (count <= 0) return problem(PdfProblem::damaged);
    const int index = std::clamp(pageIndex, 0, count - 1);
    std::unique_ptr<PopplerPage, ObjectUnref> page(p->page(document.get(), index));
    if (!page) return problem(PdfProblem::damaged, count);

    double width = 0, height = 0;
    p->pageSize(page.get(), &width, &height);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return problem(PdfProblem::damaged, count);
    // Whatever size the page claims, the drawing has a bounded size.
    const double scale = maxPixelSize / std::max(width, height);
    const int pixelWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxPixelSize);
    const int pixelHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxPixelSize);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return problem(PdfProblem::damaged, count);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    p->render(page.get(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    PdfPageImage image;
    image.width = pixelWidth;
    image.height = pixelHeight;
    image.stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(pixelHeight));
    cairo_surface_destroy(surface);

    PdfPreview preview;
    preview.pageCount = count;
    preview.page = std::move(image);
    return preview;
}

}  // namespace nalvo::attachments
