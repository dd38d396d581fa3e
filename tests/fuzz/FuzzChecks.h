// What the fuzz targets share: a failed expectation ends the run with its reason,
// and an input taken apart into texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nalvo::fuzz {

inline void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The input as text, and as two texts cut at its first NUL (the second empty
// without one).
struct FuzzText {
    std::string_view whole;
    std::string_view first;
    std::string_view second;

    FuzzText(const std::uint8_t* data, std::size_t size) : whole(reinterpret_cast<const char*>(data), size) {
        const auto cut = whole.find('\0');
        first = whole.substr(0, cut);
        second = cut == std::string_view::npos ? std::string_view() : whole.substr(cut + 1);
    }
};

}  // namespace nalvo::fuzz
