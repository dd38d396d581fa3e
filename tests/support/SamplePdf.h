#pragma once

#include <string>
#include <vector>

namespace nalvo::test {

struct PdfPageSpec {
    double width = 200;  // points
    double height = 200;
    double red = 0, green = 0, blue = 0;
};

// A real PDF drawn by Cairo: each page filled with its colour.
std::string samplePdf(const std::vector<PdfPageSpec>& pages);

// A one-page PDF of black text on white, 400 by 200 points: in fonts the file carries,
// or in the standard fonts (Helvetica, Times, Courier) that the reader finds on the
// computer.
std::string textPdf(bool embeddedFonts);

// A one-page PDF under the standard security handler whose user password is not
// empty, so nothing in it can be read without asking.
std::string lockedPdf();

// A PDF of the given objects, numbered from 1 (object 1 is the catalog), with
// `trailer` added to the trailer's dictionary.
std::string pdfOfObjects(const std::vector<std::string>& objects, const std::string& trailer = "");

// A stream object holding `data` compressed with zlib, `dictionary` added to its own.
std::string compressedStream(const std::string& data, const std::string& dictionary = "");

// Small files that make a PDF library spend gigabytes or hours on one page.
enum class HostilePdf {
    hugeInlineImage,  // an inline image that claims 30000 by 30000 pixels
    nestedSaves,      // a million "q " (save the graphics state)
    nestedForms,      // 40 forms, each drawing the next one twice
    bigShading,       // a free-form shading of a million triangles over the whole page
};
std::string hostilePdf(HostilePdf kind);

}  // namespace nalvo::test
