/*
 * Produces PDF files in memory, as byte strings, by two routes. Cairo draws some through a
 * callback that appends to a string; the others are put together by pdfOfObjects() from
 * hand-written object bodies. Objects are numbered from 1 in list order, so a reference such as "4
 * 0 R" inside a body depends on its position in the list, and inserting an object means
 * renumbering. Object 1 has to be the catalog, because the trailer names it as the root.
 */
#include "support/SamplePdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <utility>

namespace nalvo::test {

std::string samplePdf(const std::vector<PdfPageSpec>& pages) {
    std::string bytes;
    // Without captures the lambda converts to the C callback cairo expects; the target string
    // travels as the closure pointer and must outlive the surface.
    const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    // Cairo wants a size when the surface is created. Each page sets its own before anything is
    // drawn on it, so this one matters only until then.
    const PdfPageSpec first = pages.empty() ? PdfPageSpec{} : pages.front();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &bytes, first.width, first.height);
    cairo_t* cr = cairo_create(surface);
    for (const PdfPageSpec& page : pages) {
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        cairo_set_source_rgb(cr, page.red, page.green, page.blue);
        cairo_paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the document, so `bytes` is complete only after this call.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

// Without embedded fonts the file just names three standard fonts, and the reader has to supply
// them. Otherwise cairo embeds the glyphs it used from the fonts that the system picks for the
// generic families.
std::string textPdf(bool embeddedFonts) {
    if (!embeddedFonts) {
        // Each Td moves relative to the previous line, so the baselines lie at 140, 80 and 20,
        // counted from the bottom of the page.
        return pdfOfObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R"
            " /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
            compressedStream("BT /F1 40 Tf 10 140 Td (Helvetica WWW) Tj /F2 40 Tf 0 -60 Td (Times MMM) Tj"
                             " /F3 40 Tf 0 -60 Td (Courier ###) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        });
    }
    std::string bytes;
    const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &bytes, 400, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 40);
    const std::pair<const char*, const char*> lines[] = {{"sans-serif", "Sans WWW"}, {"serif", "Serif MMM"},
                                                         {"monospace", "Mono ###"}};
    // Cairo counts from the top: the baselines are 50, 110 and 170 on a page 200 high.
    double y = 50;
    for (const auto& [family, text] : lines) {
        cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_move_to(cr, 10, y);
        cairo_show_text(cr, text);
        y += 60;
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

// The offset of each object is noted just before it is written; the first is 9, the length of the
// header line. `trailer` adds raw entries to the trailer dictionary.
std::string pdfOfObjects(const std::vector<std::string>& objects, const std::string& trailer) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the head of the free list and no real object, hence one more entry than there are
    // objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // The format demands exactly 20 bytes an entry, which the padding and the space before the
        // line feed provide: "0000000009 00000 n " and the line feed.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer + " >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Returns a whole stream object body. `dictionary` adds entries to its dictionary, and the length
// counts the compressed bytes, without the line feed before "endstream".
std::string compressedStream(const std::string& data, const std::string& dictionary) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    std::string packed;
    std::size_t at = 0;
    // One call may take only part of the input or fill the output buffer, so the loop moves on by
    // what was really read and written until the compressor reports its end.
    for (;;) {
        char out[65536];
        gsize read = 0, written = 0;
        const GConverterResult result =
            g_converter_convert(G_CONVERTER(compressor), data.data() + at, data.size() - at, out, sizeof out,
                                G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
        at += read;
        packed.append(out, written);
        if (result == G_CONVERTER_FINISHED || result == G_CONVERTER_ERROR) break;
    }
    g_object_unref(compressor);
    return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode " + dictionary + " >>\nstream\n" +
           packed + "\nendstream";
}

// The encryption dictionary is object 4, which only the trailer refers to. Each key string has 64
// hex digits, that is the 32 bytes the format expects.
std::string lockedPdf() {
    return pdfOfObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            // Owner and user keys that no empty password matches.
            "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, '7') + "> /U <" + std::string(64, 'a') +
                "> >>",
        },
        "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

std::string hostilePdf(HostilePdf kind) {
    // Catalog, pages, the page (its resources and contents), then the rest from object 5.
    const auto onePage = [](const std::string& resources, const std::string& contents,
                            std::vector<std::string> more = {}) {
        // These four come first in every file made here, so the objects in `more` are numbered
        // from 5.
        std::vector<std::string> objects{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources +
                " >> /Contents 4 0 R >>",
            compressedStream(contents),
        };
        objects.insert(objects.end(), more.begin(), more.end());
        return pdfOfObjects(objects);
    };
    switch (kind) {
    // The image declares 30000 by 30000 pixels of three bytes, about 2.7 GB once decoded, but
    // carries only three bytes of data.
    case HostilePdf::hugeInlineImage:
        return onePage("", "q 200 0 0 200 0 0 cm BI /W 30000 /H 30000 /BPC 8 /CS /RGB ID abc EI Q");
    case HostilePdf::nestedSaves: {
        std::string saves;
        // The saves are never restored, so a reader's stack of graphics states grows a million
        // deep before the fill.
        for (int count = 0; count < 1'000'000; ++count) saves += "q ";
        return onePage("", saves + "0 0 200 200 re f");
    }
    case HostilePdf::nestedForms: {
        // Each form draws the next one twice, so the work doubles at every level: object 5 runs
        // once, object 6 twice, and the last, object 44, 2^39 times. That last form fills a
        // rectangle and needs no resources.
        constexpr int forms = 40;
        std::vector<std::string> objects;
        for (int form = 0; form < forms; ++form) {
            const int object = 5 + form;
            const std::string resources =
                form + 1 < forms ? "/Resources << /XObject << /F " + std::to_string(object + 1) + " 0 R >> >>" : "";
            const std::string draws = form + 1 < forms ? "/F Do /F Do" : "0 0 200 200 re f";
            objects.push_back(
                compressedStream(draws, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + resources));
        }
        return onePage("/XObject << /F 5 0 R >>", "/F Do", objects);
    }
    case HostilePdf::bigShading: {
        // Each vertex: a flag byte, x and y in 16 bits, then red, green and blue. After the
        // first triangle every vertex makes a new one with the two before it; the corners
        // differ in colour, so each triangle is shaded across.
        std::string vertices;
        // Coordinates go out high byte first, as the format requires. The colour follows from the
        // corner: blue at the origin, red and green at its neighbours, white at the far one.
        const auto vertex = [&](unsigned char flag, std::uint16_t x, std::uint16_t y) {
            const char bytes[] = {static_cast<char>(flag), static_cast<char>(x >> 8), static_cast<char>(x & 0xff),
                                  static_cast<char>(y >> 8), static_cast<char>(y & 0xff),
                                  static_cast<char>(x ? 0xff : 0), static_cast<char>(y ? 0xff : 0),
                                  static_cast<char>(x == y ? 0xff : 0)};
            vertices.append(bytes, sizeof bytes);
        };
        vertex(0, 0, 0);
        vertex(0, 0xffff, 0);
        vertex(0, 0, 0xffff);
        constexpr std::uint16_t corners[][2] = {{0xffff, 0xffff}, {0, 0}, {0xffff, 0}, {0, 0xffff}};
        // The three vertices above are the first triangle, so counting from 1 gives a million in
        // all. Three vertices in a row are always different corners, so no triangle collapses to a
        // line.
        for (int triangle = 1; triangle < 1'000'000; ++triangle)
            vertex(1, corners[triangle % 4][0], corners[triangle % 4][1]);
        return onePage("/Shading << /S 5 0 R >>", "/S sh",
                       {compressedStream(vertices, "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                                                   "/BitsPerComponent 8 /BitsPerFlag 8 "
                                                   "/Decode [0 200 0 200 0 1 0 1 0 1]")});
    }
    }
    // Reached only with a value outside the enumeration, as every case above returns.
    return {};
}

}  // namespace nalvo::test
