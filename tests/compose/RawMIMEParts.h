#pragma once

#include <string_view>

#include "gmail/GmailWireRecords.h"

namespace nalvo::test {

// A raw message taken apart into the part tree Gmail's "full" form gives (headers,
// MIME type, transfer encoding removed, data in base64url), so the project's own
// payload decoder can read back what the builder wrote. Only what the builder
// writes needs to be understood: CR LF lines, base64, 7bit and 8bit.
gmail::GmailMessagePart rawMessageParts(std::string_view raw);

}  // namespace nalvo::test
