// Fuzzes message links: reading a Message-ID from a link handed over by the system,
// and the clipboard payloads written for an address and a title (cut at a NUL).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzChecks.h"
#include "state/AppState.h"
#include "state/MessageLinkPayloads.h"

using namespace nalvo;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzText input(data, size);
    if (auto id = state::ReadingState::messageIDFromLink(input.whole))
        check(!id->empty(), "a Message-ID is never empty");
    const auto payloads = state::messageLinkPayloads(input.first, input.second);
    check(payloads.html.find("<script") == std::string::npos, "no element from the link text");
    if (payloads.rtf) {
        for (char c : *payloads.rtf) check(static_cast<unsigned char>(c) < 0x80, "RTF is 7-bit");
    }
    return 0;
}
