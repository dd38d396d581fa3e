#include "state/MailProfile.h"

#include "base/Log.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nalvo::state {

namespace {

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument(std::string("profile member missing: ") + key);
    return *found;
}

std::string stringValue(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) throw std::invalid_argument(std::string("profile member not a string: ") + key);
    return value.get<std::string>();
}

std::int64_t integerValue(const nlohmann::json& value, const char* key) {
    if (!value.is_number_integer()) throw std::invalid_argument(std::string("not an integer: ") + key);
    return value.get<std::int64_t>();
}

std::string optionalString(const nlohmann::json& object, const char* key, std::string fallback) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return fallback;
    return stringValue(*found, key);
}

MailProfile::WorkingHours workingHoursFromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw std::invalid_argument("working hours is not an object");
    MailProfile::WorkingHours hours;
    const auto& enabled = required(object, "isEnabled");
    if (!enabled.is_boolean()) throw std::invalid_argument("isEnabled is not a boolean");
    hours.isEnabled = enabled.get<bool>();
    const auto& days = required(object, "days");
    if (!days.is_array()) throw std::invalid_argument("days is not an array");
    hours.days.clear();
    for (const auto& day : days) hours.days.insert(integerValue(day, "days"));
    hours.start = integerValue(required(object, "start"), "start");
    hours.end = integerValue(required(object, "end"), "end");
    return hours;
}

}  // namespace

nlohmann::json MailProfile::toJSON() const {
    nlohmann::json object = {{"id", id.text()},
                             {"name", name},
                             {"accountEmails", accountEmails},
                             {"iconName", iconName},
                             {"colorName", colorName}};
    if (workingHours) {
        object["workingHours"] = {{"isEnabled", workingHours->isEnabled},
                                  {"days", workingHours->days},
                                  {"start", workingHours->start},
                                  {"end", workingHours->end}};
    }
    return object;
}

MailProfile MailProfile::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw std::invalid_argument("profile is not an object");
    auto id = UUID::parse(stringValue(required(object, "id"), "id"));
    if (!id) throw std::invalid_argument("profile id is not a UUID");
    MailProfile profile;
    profile.id = *id;
    profile.name = stringValue(required(object, "name"), "name");
    const auto& emails = required(object, "accountEmails");
    if (!emails.is_array()) throw std::invalid_argument("accountEmails is not an array");
    for (const auto& email : emails) profile.accountEmails.push_back(stringValue(email, "accountEmails"));
    profile.iconName = optionalString(object, "iconName", profile.iconName);
    profile.colorName = optionalString(object, "colorName", profile.colorName);
    if (auto found = object.find("workingHours"); found != object.end() && !found->is_null()) {
        profile.workingHours = workingHoursFromJSON(*found);
    }
    return profile;
}

std::string MailProfile::encodeToJSONString(const std::vector<MailProfile>& profiles) {
    try {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& profile : profiles) list.push_back(profile.toJSON());
        return list.dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";  // text that is not UTF-8
    }
}

std::optional<std::vector<MailProfile>> MailProfile::decodeList(std::string_view text, std::size_t* skipped) {
    if (skipped) *skipped = 0;
    auto list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::nullopt;
    std::vector<MailProfile> result;
    for (const auto& object : list) {
        try {
            result.push_back(fromJSON(object));
        } catch (const std::exception& error) {
            // One damaged profile must not take the others with it.
            log::notice("profiles", std::string("skipped a stored profile: ") + error.what());
            if (skipped) ++*skipped;
        }
    }
    return result;
}

}  // namespace nalvo::state
