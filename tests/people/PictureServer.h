/*
 * Builds PNG bytes and canned HTTP answers for a test server, and runs a task to its end on a
 * manual scheduler. The PNG helpers build on each other: a chunk wraps its data in a length and a
 * CRC, and the header builder lines up such chunks behind the PNG signature. The answer builders
 * return plain values that a test hands to the server before it asks for a picture.
 */
#pragma once

#include "base/ManualScheduler.h"
#include "base/Tasks.h"
#include "people/RGBAImage.h"
#include "support/TestServer.h"

#include <cstdint>
#include <string>

namespace nalvo::people::testing {

// A PNG of one colour.
inline std::string pngOf(int width, int height, std::uint8_t r = 30, std::uint8_t g = 120, std::uint8_t b = 200) {
    RGBAImage image(width, height);
    image.fill(r, g, b, 255);
    return *encodePNG(image);
}

inline std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string pngChunk(std::string_view type, std::string_view data) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string body = std::string(type) + std::string(data);
    // The length counts the data alone, while the CRC covers the type and the data, as PNG
    // requires.
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// The start of a PNG that claims width by height pixels: enough for its header to
// be read, nowhere near enough data for the picture.
inline std::string hugePNGHeader(std::uint32_t width, std::uint32_t height) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    // The explicit lengths 8 and 9 mark these as byte strings: the second holds zero bytes, at
    // which a plain C string would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("tEXt", std::string("Comment") + '\0' + std::string(200, 'x')) +
           pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
}

inline test::TestAnswer image(std::string bytes, std::string type = "image/png") {
    test::TestAnswer answer;
    answer.body = std::move(bytes);
    answer.contentType = std::move(type);
    return answer;
}

inline test::TestAnswer status(int code, std::string body = "") {
    test::TestAnswer answer;
    answer.status = code;
    answer.body = std::move(body);
    answer.contentType = "text/plain";
    return answer;
}

inline test::TestAnswer redirect(std::string location) {
    test::TestAnswer answer = status(302);
    answer.headers.push_back({"Location", std::move(location)});
    return answer;
}

// Spawns the task and runs the scheduler until it ends; its value.
template <class T>
T await(ManualScheduler& scheduler, Task<T> task) {
    return runBlocking(scheduler, std::move(task));
}

}  // namespace nalvo::people::testing
