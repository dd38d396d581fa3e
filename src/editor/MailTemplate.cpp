/*
 * Turns mail templates into JSON text and back. Both list readers use the same parser for a single
 * template, which throws at the first bad member. decodeTemplates gives up the whole list for one
 * bad entry, while readTemplateList skips bad entries, logs them and marks its result incomplete.
 */
#include "editor/MailTemplate.h"

#include "base/Log.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nalvo::editor {

namespace {

// Checks only that the member exists and is a string, so an empty one passes. The message names
// the key but not the value, and readTemplateList writes it to the log.
std::string requiredString(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw std::invalid_argument(std::string("template member missing or not a string: ") + key);
    }
    return found->get<std::string>();
}

}  // namespace

nlohmann::json MailTemplate::toJSON() const {
    nlohmann::json object = {
        {"id", id.text()}, {"name", name}, {"shortcut", shortcut}, {"subject", subject}, {"bodyHTML", bodyHTML}};
    if (accountEmail) object["accountEmail"] = *accountEmail;
    return object;
}

MailTemplate MailTemplate::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw std::invalid_argument("template is not an object");
    auto id = UUID::parse(requiredString(object, "id"));
    if (!id) throw std::invalid_argument("template id is not a UUID");
    MailTemplate result;
    result.id = *id;
    result.name = requiredString(object, "name");
    result.shortcut = requiredString(object, "shortcut");
    result.subject = requiredString(object, "subject");
    result.bodyHTML = requiredString(object, "bodyHTML");
    // Missing and null both mean no account; toJSON leaves the member out in that case.
    if (auto found = object.find("accountEmail"); found != object.end() && !found->is_null()) {
        if (!found->is_string()) throw std::invalid_argument("template accountEmail is not a string");
        result.accountEmail = found->get<std::string>();
    }
    return result;
}

std::string MailTemplate::encodeTemplates(const std::vector<MailTemplate>& templates) {
    try {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& entry : templates) list.push_back(entry.toJSON());
        // By default dump throws on text that isn't valid UTF-8; with replace, bad bytes come out
        // as U+FFFD and the list is still written.
        return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

// An empty array gives an empty vector; none means the text isn't JSON, isn't an array or has a
// bad entry.
std::optional<std::vector<MailTemplate>> MailTemplate::decodeTemplates(std::string_view text) {
    try {
        auto list = nlohmann::json::parse(text);
        if (!list.is_array()) return std::nullopt;
        std::vector<MailTemplate> result;
        for (const auto& object : list) result.push_back(fromJSON(object));
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TemplateListReading readTemplateList(std::string_view text) {
    TemplateListReading reading;
    nlohmann::json list;
    try {
        list = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        log::error("templates", "stored template list is not JSON; nothing read");
        reading.complete = false;
        return reading;
    }
    if (!list.is_array()) {
        log::error("templates", "stored template list is not a JSON array; nothing read");
        reading.complete = false;
        return reading;
    }
    for (std::size_t index = 0; index < list.size(); ++index) {
        try {
            reading.templates.push_back(MailTemplate::fromJSON(list[index]));
        } catch (const std::exception& error) {
            // The index is the place in the stored array: if the middle one of three entries is
            // bad, the log says 1 and the result holds entries 0 and 2.
            log::error("templates", "skipped stored template " + std::to_string(index) + ": " + error.what());
            reading.complete = false;
        }
    }
    return reading;
}

}  // namespace nalvo::editor
