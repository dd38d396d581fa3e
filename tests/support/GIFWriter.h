#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// GIFs written here to check a decoder against: colour tables, frames placed anywhere
// on the canvas, interlacing and a see-through colour, their pixels coded by a plain
// LZW encoder (table clears when full included).
namespace nalvo::test {

struct GIFFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;       // width * height, row by row from the top
    std::vector<std::uint8_t> localColours;  // RGB triples; none: the global table
    bool interlaced = false;
    int transparent = -1;
};

namespace gif_writer_detail {

inline void le16(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The table size field for `colours` RGB triples (padded up to a power of two).
inline int tableBits(std::size_t colours) {
    int bits = 0;
    while ((std::size_t(2) << bits) < colours) ++bits;
    return bits;
}

inline void table(std::string& out, const std::vector<std::uint8_t>& rgb, int bits) {
    std::string padded(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    padded.resize(std::size_t(3) << (bits + 1), '\0');
    out += padded;
}

// LZW codes packed low bit first at the current width, then cut into the sub-blocks
// of at most 255 bytes an image's data is stored in.
struct CodePacker {
    explicit CodePacker(int width) : codeSize(width) {}
    void put(int code) {
        buffer |= std::uint32_t(code) << filled;
        filled += codeSize;
        while (filled >= 8) {
            data.push_back(static_cast<char>(buffer & 0xFF));
            buffer >>= 8;
            filled -= 8;
        }
    }
    std::string blocks() {
        if (filled > 0) data.push_back(static_cast<char>(buffer & 0xFF));
        filled = 0;
        std::string out;
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t count = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<char>(count));
            out.append(data, at, count);
        }
        out.push_back('\0');
        return out;
    }
    int codeSize;
    std::string data;
    std::uint32_t buffer = 0;
    int filled = 0;
};

inline std::string lzw(const std::vector<std::uint8_t>& indices, int minimumCodeSize) {
    const int clear = 1 << minimumCodeSize;
    CodePacker packer(minimumCodeSize + 1);
    const auto put = [&](int code) { packer.put(code); };
    int& codeSize = packer.codeSize;
    std::map<std::pair<int, int>, int> codes;
    int next = clear + 2;
    put(clear);
    int prefix = indices.empty() ? 0 : indices[0];
    for (std::size_t at = 1; at < indices.size(); ++at) {
        const int c = indices[at];
        if (const auto found = codes.find({prefix, c}); found != codes.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            codes[{prefix, c}] = next++;
            // The decoder adds its entry one code later, and widens its codes then.
            if (next - 1 == (1 << codeSize) && codeSize < 12) ++codeSize;
        } else {
            put(clear);
            codes.clear();
            next = clear + 2;
            codeSize = minimumCodeSize + 1;
        }
        prefix = c;
    }
    put(prefix);
    put(clear + 1);
    return packer.blocks();
}

}  // namespace gif_writer_detail

inline std::string gifOf(int width, int height, const std::vector<std::uint8_t>& globalColours,
                         const std::vector<GIFFrame>& frames) {
    using namespace gif_writer_detail;
    std::string out = "GIF89a";
    le16(out, width);
    le16(out, height);
    const int globalBits = tableBits(globalColours.size() / 3);
    out.push_back(static_cast<char>(globalColours.empty() ? 0 : 0x80 | globalBits));
    out.push_back('\0');  // background colour
    out.push_back('\0');  // aspect
    if (!globalColours.empty()) table(out, globalColours, globalBits);
    for (const GIFFrame& frame : frames) {
        out += std::string("\x21\xF9\x04", 3);
        out.push_back(static_cast<char>(frame.transparent >= 0 ? 1 : 0));
        le16(out, 10);
        out.push_back(static_cast<char>(frame.transparent >= 0 ? frame.transparent : 0));
        out.push_back('\0');
        out.push_back(',');
        le16(out, frame.left);
        le16(out, frame.top);
        le16(out, frame.width);
        le16(out, frame.height);
        const int localBits = tableBits(frame.localColours.size() / 3);
        out.push_back(static_cast<char>((frame.localColours.empty() ? 0 : 0x80 | localBits) |
                                        (frame.interlaced ? 0x40 : 0)));
        if (!frame.localColours.empty()) table(out, frame.localColours, localBits);
        // Rows as stored: an interlaced frame in its four passes.
        std::vector<std::uint8_t> stored;
        const auto addRow = [&](int y) {
            stored.insert(stored.end(), frame.indices.begin() + std::ptrdiff_t(y) * frame.width,
                          frame.indices.begin() + std::ptrdiff_t(y + 1) * frame.width);
        };
        if (frame.interlaced) {
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < frame.height; y += step) addRow(y);
        } else {
            for (int y = 0; y < frame.height; ++y) addRow(y);
        }
        const int minimumCodeSize = 8;
        out.push_back(static_cast<char>(minimumCodeSize));
        out += lzw(stored, minimumCodeSize);
    }
    out.push_back(';');
    return out;
}

}  // namespace nalvo::test
