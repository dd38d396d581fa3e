#pragma once

#include "base/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::editor {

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

    // Compact JSON array; "accountEmail" only when set. Text that is not UTF-8 is
    // written with replacement characters, so a list is never stored as "[]" by accident.
    static std::string encodeTemplates(const std::vector<MailTemplate>& templates);
    // None when the text is not a JSON array of templates: every member but
    // "accountEmail" (string or null) required with its JSON type, "id" a UUID.
    static std::optional<std::vector<MailTemplate>> decodeTemplates(std::string_view text);

    nlohmann::json toJSON() const;
    // Throws std::invalid_argument for a malformed object.
    static MailTemplate fromJSON(const nlohmann::json& object);
};

// A stored list read element by element: a bad element is skipped and logged, the
// rest kept; `complete` is false when anything of the stored text was lost.
struct TemplateListReading {
    std::vector<MailTemplate> templates;
    bool complete = true;
};
TemplateListReading readTemplateList(std::string_view text);

}  // namespace nalvo::editor
