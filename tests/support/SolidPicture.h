#pragma once

#include "people/RGBAImage.h"

#include <cstdint>
#include <string>

namespace nalvo::test {

// PNG bytes of a picture of one colour, for views that show pictures.
inline std::string solidPNG(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    people::RGBAImage image(width, height);
    image.fill(red, green, blue, 255);
    return people::encodePNG(image).value();
}

}  // namespace nalvo::test
