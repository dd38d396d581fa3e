#pragma once

#include <string_view>

#include "base/UUID.h"

namespace nalvo::model {

// The local identifier of a Gmail message: the UTF-8 bytes of
// "<ACCOUNT-UUID>-<gmailMessageId>" XOR-folded into 16 bytes, marked as a version 4,
// RFC 4122 UUID. Deterministic, so every sync of a message lands on the same row;
// distinct inputs may collide and nothing detects it.
UUID stableMessageID(const UUID& accountId, std::string_view gmailMessageId);

}  // namespace nalvo::model
