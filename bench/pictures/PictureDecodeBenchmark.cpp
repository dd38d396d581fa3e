// Pictures from mail that cost a decoder far more than their bytes: a progressive
// JPEG of 7071 x 7071 whose last scan is repeated 2000 and 500 times, and GIFs of 300
// and 460 full frames of that size, decoded as the attachment preview asks (goal: each
// ends in under 5 s, against minutes when every scan and frame was read); a normal
// JPEG of that size for comparison; and a decode stopped at 0.5 s, as when the preview
// window closes (goal: it returns within a second of the stop).
// Run: nalvo_bench_pictures. Exits 1 when a goal is missed.

#include "model/ImageThumbnail.h"
#include "support/SlowPictures.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

const char* endName(nalvo::model::DecodeEnd end) {
    switch (end) {
        case nalvo::model::DecodeEnd::decoded: return "decoded";
        case nalvo::model::DecodeEnd::refused: return "refused";
        case nalvo::model::DecodeEnd::stopped: return "stopped";
        case nalvo::model::DecodeEnd::outOfTime: return "out of time";
    }
    return "?";
}

std::span<const std::uint8_t> bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

int main() {
    using namespace nalvo;
    bool met = true;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"JPEG 7071x7071, last scan x2000", test::progressiveJPEGRepeatingItsLastScan(7071, 7071, 2000)},
        {"JPEG 7071x7071, last scan x500", test::progressiveJPEGRepeatingItsLastScan(7071, 7071, 500)},
        {"JPEG 7071x7071, 11 scans", test::progressiveJPEGRepeatingItsLastScan(7071, 7071, 10)},
        {"GIF 7071x7071, 300 frames", test::gifOfFullFrames(7071, 7071, 300)},
        {"GIF 7071x7071, 460 frames", test::gifOfFullFrames(7071, 7071, 460)},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        const auto decoded = model::decodeImage(bytesOf(c.bytes), 1600);
        const double took = seconds(Clock::now() - start);
        std::printf("%-34s %6.1f KB: %s in %.2f s (%d scans, %d frames read)\n", c.name, c.bytes.size() / 1024.0,
                    endName(decoded.end), took, decoded.scans, decoded.frames);
        met = met && took < 5 && decoded.end == model::DecodeEnd::decoded;
    }
    for (const Case& c : {cases[0], cases[4]}) {
        std::stop_source stop;
        std::jthread closer([&](std::stop_token cancelled) {
            const auto at = Clock::now() + std::chrono::milliseconds(500);
            while (!cancelled.stop_requested() && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stop.request_stop();
        });
        const auto start = Clock::now();
        // At full size, as a pasted or dropped picture is decoded.
        const auto decoded = model::decodeImage(bytesOf(c.bytes), 1 << 30, stop.get_token());
        const double took = seconds(Clock::now() - start);
        closer.request_stop();
        std::printf("%-34s stopped at 0.5 s: %s at %.2f s\n", c.name, endName(decoded.end), took);
        met = met && took < 1.5;
    }
    return met ? 0 : 1;
}
