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

// A one-page PDF under the standard security handler whose user password is not
// empty, so nothing in it can be read without asking.
std::string lockedPdf();

}  // namespace nalvo::test
