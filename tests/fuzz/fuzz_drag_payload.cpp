// Fuzzes the conversation drag payload: data from another program is read or
// refused, and what was read is written and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "FuzzChecks.h"
#include "viewrules/list/ConversationDragPayload.h"

using nalvo::fuzz::check;
using nalvo::list::ConversationDragPayload;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nalvo::fuzz::FuzzText input(data, size);
    if (auto payload = ConversationDragPayload::decode(input.whole)) {
        check(ConversationDragPayload::decode(payload->encode()) == payload, "a payload reads back the same");
    }
    return 0;
}
