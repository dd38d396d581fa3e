#pragma once

#include "support/GIFWriter.h"

#include <cstdint>
#include <string>

// Pictures small in bytes that cost a decoder far more than their size: a
// progressive JPEG whose last scan is repeated, and a GIF of many full frames.
// Deterministic, made here in a few kilobytes of code so no sample file is needed.
namespace nalvo::test {

namespace slow_pictures_detail {

// Bits written most significant first, with the JPEG stuffing of 0xFF bytes.
class JPEGBits {
public:
    explicit JPEGBits(std::string& out) : out_(out) {}
    void put(std::uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) {
            byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((value >> bit) & 1u));
            if (++filled_ == 8) flushByte();
        }
    }
    // Pads the last byte with ones, as the format asks.
    void finish() {
        while (filled_ != 0) put(1, 1);
    }

private:
    void flushByte() {
        out_.push_back(static_cast<char>(byte_));
        if (byte_ == 0xFF) out_.push_back('\0');
        byte_ = 0;
        filled_ = 0;
    }
    std::string& out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

inline void segment(std::string& out, std::uint8_t marker, const std::string& body) {
    out.push_back('\xFF');
    out.push_back(static_cast<char>(marker));
    const std::size_t length = body.size() + 2;
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
    out += body;
}

inline std::string be16(int value) {
    return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

}  // namespace slow_pictures_detail

// A grey progressive JPEG of the size: one DC scan, then the same AC scan (nothing
// but runs of empty blocks, a few dozen bytes) `acScans` times. Every scan is a
// full pass over the picture for a decoder that shows progress.
inline std::string progressiveJPEGRepeatingItsLastScan(int width, int height, int acScans) {
    using namespace slow_pictures_detail;
    std::string out = "\xFF\xD8";
    // Quantisation table 0: all ones.
    segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    // Progressive frame, 8 bits, one component (id 1, 1x1 sampling, table 0).
    segment(out, 0xC2, std::string(1, '\x08') + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
    // One code of length 1 in each table: DC "difference 0", AC "run of 2^14 + n empty blocks".
    std::string counts(16, '\0');
    counts[0] = 1;
    segment(out, 0xC4, std::string(1, '\x00') + counts + std::string(1, '\x00'));
    segment(out, 0xC4, std::string(1, '\x10') + counts + std::string(1, '\xE0'));
    const std::int64_t blocks = std::int64_t((width + 7) / 8) * ((height + 7) / 8);
    // DC scan: every block's difference is 0.
    segment(out, 0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
    {
        JPEGBits bits(out);
        for (std::int64_t block = 0; block < blocks; ++block) bits.put(0, 1);
        bits.finish();
    }
    for (int scan = 0; scan < acScans; ++scan) {
        // Coefficients 1..63, first pass, all blocks empty.
        segment(out, 0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
        JPEGBits bits(out);
        for (std::int64_t left = blocks; left > 0;) {
            const std::int64_t run = left >= 16'384 ? std::min<std::int64_t>(left, 32'767) : left;
            if (run >= 16'384) {
                bits.put(0, 1);
                bits.put(static_cast<std::uint32_t>(run - 16'384), 14);
            } else {
                // The last short run: let the run reach past the end of the scan.
                bits.put(0, 1);
                bits.put(0, 14);
            }
            left -= run;
        }
        bits.finish();
    }
    out += "\xFF\xD9";
    return out;
}

// A GIF of `frames` frames, each covering the whole picture in one colour, its
// pixels coded with as few LZW codes as the format allows (one colour needs only
// runs), so a frame of 50 megapixels takes about 20 KB.
inline std::string gifOfFullFrames(int width, int height, int frames) {
    std::string out = "GIF89a";
    const auto le16 = [&](int value) { gif_writer_detail::le16(out, value); };
    le16(width);
    le16(height);
    out += std::string("\x81\x00\x00", 3);  // a global table of 4 colours
    out += std::string("\x20\x60\xC0\xFF\xFF\xFF\x00\x00\x00\xC8\x32\x32", 12);
    // Loops forever.
    out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    const std::int64_t pixels = std::int64_t(width) * height;
    for (int frame = 0; frame < frames; ++frame) {
        out += std::string("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);  // 0.1 s, keep the frame
        out.push_back(',');
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        out.push_back('\0');
        out.push_back('\x02');  // minimum code size 2: clear 4, end 5
        gif_writer_detail::CodePacker packer(3);
        const auto put = [&](int code) { packer.put(code); };
        int& codeSize = packer.codeSize;
        // The decoder adds an entry with every code but the first after a clear:
        // code c (6 and up) then stands for a run of c - 4 pixels of colour 0.
        put(4);
        std::int64_t left = pixels;
        put(0);
        --left;
        int next = 6;
        while (left > 0) {
            int code;
            if (next < 4096) {
                // The code the decoder is about to add: one longer than the last run.
                const std::int64_t run = next - 4;
                if (run > left) {
                    code = left == 1 ? 0 : int(left) + 4;
                } else {
                    code = next;
                }
            } else {
                code = left >= 4091 ? 4095 : (left == 1 ? 0 : int(left) + 4);
            }
            put(code);
            left -= code == 0 ? 1 : code - 4;
            if (next < 4096) {
                ++next;
                if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
            }
        }
        put(5);
        out += packer.blocks();
    }
    out.push_back(';');
    return out;
}

}  // namespace nalvo::test
