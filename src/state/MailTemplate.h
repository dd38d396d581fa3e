#pragma once

#include "base/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

// A reusable message. The whole list is stored as one JSON text under
// "nalvo.templates".
struct MailTemplate {
    UUID id = UUID::random();
    std::string name;
    std::string shortcut;  // typed after ";"; empty: none
    std::string subject;
    std::string bodyHTML;
    std::optional<std::string> accountEmail;  // none: every account

    friend bool operator==(const MailTemplate&, const MailTemplate&) = default;

    // Compact JSON array; "accountEmail" only when set; "[]" if encoding fails.
    static std::string encodeTemplates(const std::vector<MailTemplate>& templates);
    // None when the text is not a JSON array of templates: every member but
    // "accountEmail" (string or null) required with its JSON type, "id" a UUID.
    static std::optional<std::vector<MailTemplate>> decodeTemplates(std::string_view text);

    nlohmann::json toJSON() const;
    // Throws std::invalid_argument for a malformed object.
    static MailTemplate fromJSON(const nlohmann::json& object);
};

}  // namespace nalvo::state
