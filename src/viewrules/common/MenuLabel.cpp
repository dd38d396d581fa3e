/*
 * Copies the text byte by byte and doubles each underscore, so "a_b" becomes "a__b"; other UTF-8
 * characters stay intact because their bytes never equal "_".
 */
#include "viewrules/common/MenuLabel.h"

namespace nalvo::ui {

std::string menuLabel(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

}  // namespace nalvo::ui
