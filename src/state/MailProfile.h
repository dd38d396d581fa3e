#pragma once

#include "base/Instant.h"
#include "base/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

// A named set of accounts (by address) with optional working hours. The whole list
// is stored as one JSON text under "nalvo.profiles".
struct MailProfile {
    struct WorkingHours {
        bool isEnabled = false;
        std::set<std::int64_t> days = {2, 3, 4, 5, 6};  // 1 Sunday ... 7 Saturday
        std::int64_t start = 540;                       // minutes after midnight
        std::int64_t end = 1080;                        // exclusive; before start: past midnight

        friend bool operator==(const WorkingHours&, const WorkingHours&) = default;

        // Whether a moment of the week lies inside the hours (isEnabled is not
        // looked at). No weekday: inside. A period whose end is before its start
        // runs past midnight and belongs to the day it began.
        bool contains(std::optional<std::int64_t> weekday, std::int64_t hour, std::int64_t minute) const;
        // The same for an instant in a time zone (an identifier; empty: the local zone).
        bool contains(Instant when, const std::string& timeZone = {}) const;
    };

    UUID id = UUID::random();
    std::string name;
    std::vector<std::string> accountEmails;
    std::string iconName = "person.fill";
    std::string colorName = "blue";
    std::optional<WorkingHours> workingHours;

    friend bool operator==(const MailProfile&, const MailProfile&) = default;

    // Compact JSON array; "workingHours" only when set; "[]" if encoding fails.
    static std::string encodeToJSONString(const std::vector<MailProfile>& profiles);
    // None when the text is not a JSON array. Each element is read on its own
    // ("id", "name", "accountEmails" required; "iconName", "colorName" defaulted):
    // one that does not read is skipped and logged, and counted in `skipped`.
    static std::optional<std::vector<MailProfile>> decodeList(std::string_view text, std::size_t* skipped = nullptr);
    // Key under which a stored list that did not read whole is kept before the
    // list is saved over it.
    static constexpr std::string_view unreadableStorageKey = "nalvo.profiles.unreadable";

    nlohmann::json toJSON() const;
    // Throws std::invalid_argument for a malformed object.
    static MailProfile fromJSON(const nlohmann::json& object);
};

}  // namespace nalvo::state
