#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/MailAccount.h"

namespace nalvo::model {

// The legacy JSON form of an account (the old "nalvo.connectedAccounts" list):
// one object keyed by the field names, dates as seconds since 2001-01-01 UTC.
// None on a missing or null required key, a value of the wrong kind, or an "id"
// that is no UUID text.
std::optional<MailAccount> mailAccountFromJSON(const nlohmann::json& object);
// Optional fields without a value are left out, never written as null.
nlohmann::json toJSON(const MailAccount& account);

// A JSON array of accounts; one bad object, or text that is no JSON array, fails it all.
std::optional<std::vector<MailAccount>> decodeMailAccountList(std::string_view jsonText);
std::string encodeMailAccountList(const std::vector<MailAccount>& accounts);

}  // namespace nalvo::model
