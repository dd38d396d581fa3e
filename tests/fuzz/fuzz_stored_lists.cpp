// Fuzzes the stored template and profile lists: a list is read element by element or
// not at all, and what was read is written and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "FuzzChecks.h"
#include "editor/MailTemplate.h"
#include "state/MailProfile.h"

using namespace nalvo;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzText input(data, size);
    if (auto templates = editor::MailTemplate::decodeTemplates(input.whole)) {
        const auto again = editor::MailTemplate::decodeTemplates(editor::MailTemplate::encodeTemplates(*templates));
        check(again && *again == *templates, "templates read back the same");
    }
    std::size_t skipped = 0;
    if (auto profiles = state::MailProfile::decodeList(input.whole, &skipped)) {
        const auto again = state::MailProfile::decodeList(state::MailProfile::encodeToJSONString(*profiles));
        check(again && *again == *profiles, "profiles read back the same");
    }
    return 0;
}
