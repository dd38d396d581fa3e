// Contacts and pictures from outside: parsing a large vCard whose values run over
// many quoted-printable lines (goal: linear, a 1.1 MB card well under 100 ms), a
// sender-picture lookup in an unchanged folder of 500 cards (goal: a fifth of the
// first lookup or less: the folder is only listed, not parsed again) and reading the header of a 16000 x 16000 PNG, which
// is refused without being decoded (goal: under 20 ms).
// Run: nalvo_bench_people. Exits 1 when a goal is missed.

#include "model/ImageThumbnail.h"
#include "people/Contacts.h"
#include "support/HostilePictures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

double medianMilliseconds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string card(int index, const std::string& note) {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Person " + std::to_string(index) + "\r\nEMAIL:p" + std::to_string(index) +
           "@example.com\r\nNOTE;ENCODING=QUOTED-PRINTABLE:" + note + "\r\nEND:VCARD\r\n";
}

}  // namespace

int main() {
    bool met = true;

    // About 1.1 MB of soft-broken lines in one value.
    std::string note;
    while (note.size() < 1'100'000) note += "=C3=A9t=C3=A9 and more text on this line=\r\n";
    note += "end";
    const std::string big = card(0, note);
    std::size_t parsed = 0;
    const double parse = medianMilliseconds(5, [&] { parsed += nalvo::people::parseVCards(big, "big.vcf").size(); });
    std::printf("parse %.1f MB card: %.1f ms\n", big.size() / 1e6, parse);
    met = met && parse < 100;

    const auto folder = std::filesystem::temp_directory_path() / "nalvo-bench-contacts";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int index = 0; index < 500; ++index) {
        const auto file = folder / ("c" + std::to_string(index) + ".vcf");
        std::ofstream(file, std::ios::binary) << card(index, "a short note=\r\nover two lines");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    const double first = medianMilliseconds(1, [&] { nalvo::people::contactThumbnailData(folder, "p1@example.com"); });
    const double again =
        medianMilliseconds(21, [&] { nalvo::people::contactThumbnailData(folder, "p499@example.com"); });
    std::printf("picture lookup in 500 cards: first %.1f ms, unchanged folder %.2f ms\n", first, again);
    met = met && again < first / 5;
    std::filesystem::remove_all(folder);

    const std::string huge = nalvo::test::pngClaiming(16'000, 16'000);
    bool refused = true;
    const double header = medianMilliseconds(11, [&] {
        refused = refused && !nalvo::model::makeImageThumbnail(
                                 {reinterpret_cast<const std::uint8_t*>(huge.data()), huge.size()}, 1600);
    });
    std::printf("16000 x 16000 PNG refused from its header: %.2f ms\n", header);
    met = met && header < 20 && refused && parsed > 0;
    return met ? 0 : 1;
}
