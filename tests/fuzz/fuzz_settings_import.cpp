// Fuzzes the settings import: a file is refused whole or read, and what was read is
// written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzChecks.h"
#include "settings/SettingsTransfer.h"

using namespace nalvo::settings;
using nalvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nalvo::fuzz::FuzzText input(data, size);
    SettingsTransfer::Snapshot snapshot;
    try {
        snapshot = SettingsTransfer::decodeSnapshot(input.whole);
    } catch (const std::exception&) {
        return 0;
    }
    const auto again = SettingsTransfer::decodeSnapshot(SettingsTransfer::encodeSnapshot(snapshot));
    check(again == snapshot, "an import written out reads back the same");
    return 0;
}
