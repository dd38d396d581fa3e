#include "state/PreferenceReading.h"

#include "model/MailboxSelection.h"
#include "state/PreferenceKeys.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace nalvo::state::prefs {

namespace {

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

bool isTextList(const nlohmann::json& value) {
    return value.is_array() && std::ranges::all_of(value, [](const nlohmann::json& item) { return item.is_string(); });
}

}  // namespace

bool readBool(const PreferencesFile& file, std::string_view key) {
    auto value = file.value(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() != 0;
    if (value->is_number_float()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        if (g_ascii_strcasecmp(text.c_str(), "true") == 0 || g_ascii_strcasecmp(text.c_str(), "yes") == 0) {
            return true;
        }
        auto number = parseIntegerText(text);
        return number && *number != 0;
    }
    return false;
}

bool readBoolDefaultOn(const PreferencesFile& file, std::string_view key) {
    auto value = file.value(key);
    return !(value && value->is_boolean() && !value->get<bool>());
}

std::int64_t readInteger(const PreferencesFile& file, std::string_view key) {
    auto value = file.value(key);
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : std::int64_t(number);
    }
    if (value->is_number_float()) {
        double number = std::trunc(value->get<double>());
        // Outside the range (or not finite) nothing sensible converts.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return 0;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) return parseIntegerText(value->get_ref<const std::string&>()).value_or(0);
    return 0;
}

std::optional<std::vector<std::string>> readTextList(const PreferencesFile& file, std::string_view key) {
    auto value = file.value(key);
    if (!value || !isTextList(*value)) return std::nullopt;
    return value->get<std::vector<std::string>>();
}

std::vector<std::string> readTextListOrEmpty(const PreferencesFile& file, std::string_view key) {
    return readTextList(file, key).value_or(std::vector<std::string>{});
}

std::set<std::string> readTextSet(const PreferencesFile& file, std::string_view key) {
    auto list = readTextListOrEmpty(file, key);
    return {list.begin(), list.end()};
}

std::set<UUID> readExpandedSidebarAccountIDs(const PreferencesFile& file) {
    std::set<UUID> ids;
    for (const auto& text : readTextListOrEmpty(file, prefkeys::expandedSidebarAccounts)) {
        if (auto id = UUID::parse(text)) ids.insert(*id);
    }
    return ids;
}

std::set<std::string> readHiddenSidebarMailboxes(const PreferencesFile& file) {
    if (auto list = readTextList(file, prefkeys::hiddenSidebarMailboxes)) return {list->begin(), list->end()};
    std::set<std::string> hidden;
    for (std::string_view labelID : model::defaultHiddenSidebarLabelIds) {
        hidden.insert("unified." + std::string(labelID));
        hidden.insert("account." + std::string(labelID));
    }
    return hidden;
}

std::int64_t readZoomPercent(const PreferencesFile& file, std::string_view key) {
    std::int64_t stored = readInteger(file, key);
    return std::ranges::find(zoomLevels, stored) != zoomLevels.end() ? stored : 100;
}

std::map<std::string, std::set<MessageListFilter>> readMessageListFilters(const PreferencesFile& file) {
    auto value = file.value(prefkeys::messageListFilters);
    if (!value || !value->is_object()) return {};
    for (const auto& [mailboxKey, entry] : value->items()) {
        if (!isTextList(entry)) return {};
    }
    std::map<std::string, std::set<MessageListFilter>> filters;
    for (const auto& [mailboxKey, entry] : value->items()) {
        std::set<MessageListFilter> kept;
        for (const auto& text : entry) {
            if (auto filter = messageListFilterFromRawText(text.get_ref<const std::string&>())) kept.insert(*filter);
        }
        if (!kept.empty()) filters.emplace(mailboxKey, std::move(kept));
    }
    return filters;
}

model::ThreadMessageOrder readThreadMessageOrder(const PreferencesFile& file) {
    auto text = file.readString(prefkeys::threadMessageOrder);
    return text.value == "oldestFirst" ? model::ThreadMessageOrder::oldestFirst
                                       : model::ThreadMessageOrder::newestFirst;
}

std::vector<MailTemplate> readTemplates(const PreferencesFile& file) {
    auto text = file.readString(prefkeys::templates);
    if (!text.value) return {};
    return MailTemplate::decodeTemplates(*text.value).value_or(std::vector<MailTemplate>{});
}

std::vector<MailProfile> readProfiles(const PreferencesFile& file) {
    auto text = file.readString(prefkeys::profiles);
    if (!text.value) return {};
    return MailProfile::decodeList(*text.value).value_or(std::vector<MailProfile>{});
}

std::optional<UUID> readActiveProfileID(const PreferencesFile& file) {
    auto text = file.readString(prefkeys::activeProfile);
    if (!text.value) return std::nullopt;
    return UUID::parse(*text.value);
}

std::filesystem::path readAttachmentSaveFolder(const PreferencesFile& file, const std::filesystem::path& fallback) {
    auto text = file.readString(prefkeys::attachmentSaveFolder);
    if (!text.value) return fallback;
    return std::filesystem::path(*text.value);
}

std::map<std::string, std::string> readInvitationAnswers(const PreferencesFile& file) {
    auto value = file.value(prefkeys::invitationAnswers);
    if (!value || !value->is_object()) return {};
    std::map<std::string, std::string> answers;
    for (const auto& [key, answer] : value->items()) {
        if (!answer.is_string()) return {};
        answers.emplace(key, answer.get<std::string>());
    }
    return answers;
}

std::filesystem::path defaultAttachmentSaveFolder() {
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return downloads;
    return g_get_home_dir();
}

nlohmann::json sortedList(const std::set<std::string>& texts) {
    return nlohmann::json(std::vector<std::string>(texts.begin(), texts.end()));  // std::set is ascending
}

nlohmann::json sortedList(const std::set<UUID>& ids) {
    std::set<std::string> texts;
    for (const auto& id : ids) texts.insert(id.text());
    return sortedList(texts);
}

nlohmann::json messageListFiltersValue(const std::map<std::string, std::set<MessageListFilter>>& filters) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [mailboxKey, set] : filters) {
        std::set<std::string> texts;
        for (MessageListFilter filter : set) texts.insert(std::string(rawText(filter)));
        object[mailboxKey] = sortedList(texts);
    }
    return object;
}

}  // namespace nalvo::state::prefs
