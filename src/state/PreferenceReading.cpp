/*
 * Converts between the loosely typed JSON of the preferences file and the typed values of the
 * properties. A reader fetches the value by key, checks or converts its kind through the helpers
 * at the top, and otherwise hands back the default it was given. The store functions go the other
 * way and only build a JSON value; writing it is left to the caller, and an empty optional asks
 * for the key to be removed. Sets are written as sorted lists, so equal sets give equal JSON. Each
 * reader must accept what its store function produces.
 */
#include "state/PreferenceReading.h"

#include "base/DownloadsFolder.h"
#include "model/MailboxSelection.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace nalvo::state::prefs {

namespace {

// Accepts a whole decimal number with ASCII whitespace around it: " +12 " gives 12, while "12px",
// "1.5" and an empty text give none.
std::optional<std::int64_t> parseIntegerText(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
    // std::from_chars accepts a leading minus but not a plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters, which from_chars alone would leave unread and
    // still report success. A number too large for 64 bits arrives here as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// An empty array passes, so a deliberately emptied list is told apart from a value of the wrong
// kind.
bool isTextList(const nlohmann::json& value) {
    return value.is_array() && std::ranges::all_of(value, [](const nlohmann::json& item) { return item.is_string(); });
}

// Used only for switches that default to off, so whatever cannot be converted (null, arrays,
// objects, other texts) ends as false.
bool convertedSwitch(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (g_ascii_strcasecmp(text.c_str(), "true") == 0 || g_ascii_strcasecmp(text.c_str(), "yes") == 0) {
            return true;
        }
        // Numeric texts follow the same rule as numbers: "2" is on, "0" is off, and "on" does not
        // parse and is off.
        auto number = parseIntegerText(text);
        return number && *number != 0;
    }
    return false;
}

std::optional<std::int64_t> convertedInteger(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = std::trunc(value.get<double>());
        // Outside the range (or not finite) nothing sensible converts.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return std::nullopt;
        // The limit of 9.2e18 lies just inside the 64-bit maximum of about 9.223e18, so this cast
        // cannot overflow. Truncation has already made 2.9 into 2 and -2.9 into -2.
        return static_cast<std::int64_t>(number);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return parseIntegerText(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Gives none both for an absent key and for a list with even one item that is not a text, so
// callers need a single fallback for the two cases.
std::optional<std::vector<std::string>> textList(const PreferencesFile& file, std::string_view key) {
    auto value = file.value(key);
    if (!value || !isTextList(*value)) return std::nullopt;
    return value->get<std::vector<std::string>>();
}

}  // namespace

bool readSwitch(const PreferencesFile& file, std::string_view key, const bool& defaultValue) {
    auto value = file.value(key);
    if (!value) return defaultValue;
    // The default picks the rule: a stored 0 or "false" text leaves a default-on switch on, yet
    // the same values read as off when the default is off.
    if (defaultValue) return !(value->is_boolean() && !value->get<bool>());
    return convertedSwitch(*value);
}

std::int64_t readInteger(const PreferencesFile& file, std::string_view key, const std::int64_t& defaultValue) {
    auto value = file.value(key);
    if (!value) return defaultValue;
    return convertedInteger(*value).value_or(defaultValue);
}

std::int64_t readZoomPercent(const PreferencesFile& file, std::string_view key, const std::int64_t& defaultValue) {
    std::int64_t stored = readInteger(file, key, defaultValue);
    // Conversion comes before the lookup, so 110.9 becomes 110 and is accepted, while 115 is in no
    // step of the list and gives the default.
    return std::ranges::find(zoomLevels, stored) != zoomLevels.end() ? stored : defaultValue;
}

std::vector<std::string> readTextList(const PreferencesFile& file, std::string_view key,
                                      const std::vector<std::string>& defaultValue) {
    return textList(file, key).value_or(defaultValue);
}

std::set<std::string> readTextSet(const PreferencesFile& file, std::string_view key,
                                  const std::set<std::string>& defaultValue) {
    auto list = textList(file, key);
    if (!list) return defaultValue;
    return {list->begin(), list->end()};
}

std::set<UUID> readUUIDSet(const PreferencesFile& file, std::string_view key, const std::set<UUID>& defaultValue) {
    auto list = textList(file, key);
    if (!list) return defaultValue;
    std::set<UUID> ids;
    for (const auto& text : *list) {
        // A bad entry costs only itself. If none parses, the result is an empty set, not the
        // default.
        if (auto id = UUID::parse(text)) ids.insert(*id);
    }
    return ids;
}

std::map<std::string, std::set<MessageListFilter>> readMessageListFilters(
    const PreferencesFile& file, std::string_view key,
    const std::map<std::string, std::set<MessageListFilter>>& defaultValue) {
    auto value = file.value(key);
    if (!value || !value->is_object()) return defaultValue;
    // Every entry is checked before any is converted, so a bad one found late cannot leave a
    // half-filled result, and get_ref below can rely on each item being a text.
    for (const auto& [mailboxKey, entry] : value->items()) {
        if (!isTextList(entry)) return defaultValue;
    }
    std::map<std::string, std::set<MessageListFilter>> filters;
    for (const auto& [mailboxKey, entry] : value->items()) {
        std::set<MessageListFilter> kept;
        for (const auto& text : entry) {
            if (auto filter = messageListFilterFromRawText(text.get_ref<const std::string&>())) kept.insert(*filter);
        }
        // A mailbox whose filter names are all unknown gets no entry; if that holds for each
        // mailbox, the result is an empty map rather than the default.
        if (!kept.empty()) filters.emplace(mailboxKey, std::move(kept));
    }
    return filters;
}

model::ThreadMessageOrder readThreadMessageOrder(const PreferencesFile& file, std::string_view key,
                                                 const model::ThreadMessageOrder& defaultValue) {
    auto text = file.readString(key);
    if (!text.value) return defaultValue;
    return model::threadMessageOrderFromStoredText(*text.value).value_or(defaultValue);
}

std::vector<MailTemplate> readTemplates(const PreferencesFile& file, std::string_view key,
                                        const std::vector<MailTemplate>& defaultValue) {
    auto text = file.readString(key);
    if (!text.value) return defaultValue;
    // The default is used only when there is no text; from here on the result is whatever
    // templates the parser delivers.
    return editor::readTemplateList(*text.value).templates;
}

std::vector<MailProfile> readProfiles(const PreferencesFile& file, std::string_view key,
                                      const std::vector<MailProfile>& defaultValue) {
    auto text = file.readString(key);
    if (!text.value) return defaultValue;
    return MailProfile::decodeList(*text.value).value_or(defaultValue);
}

std::optional<UUID> readUUID(const PreferencesFile& file, std::string_view key,
                             const std::optional<UUID>& defaultValue) {
    auto text = file.readString(key);
    if (!text.value) return defaultValue;
    if (auto id = UUID::parse(*text.value)) return id;
    return defaultValue;
}

std::filesystem::path readPath(const PreferencesFile& file, std::string_view key,
                               const std::filesystem::path& defaultValue) {
    auto text = file.readString(key);
    if (!text.value) return defaultValue;
    // The text is taken as it stands, without checking that the folder exists.
    return std::filesystem::path(*text.value);
}

std::map<std::string, std::string> readTextDictionary(const PreferencesFile& file, std::string_view key,
                                                      const std::map<std::string, std::string>& defaultValue) {
    auto value = file.value(key);
    if (!value || !value->is_object()) return defaultValue;
    std::map<std::string, std::string> answers;
    for (const auto& [entryKey, answer] : value->items()) {
        // Returning here drops the answers gathered so far, so the result is either the complete
        // dictionary or the default.
        if (!answer.is_string()) return defaultValue;
        answers.emplace(entryKey, answer.get<std::string>());
    }
    return answers;
}

std::set<std::string> defaultHiddenSidebarMailboxes() {
    std::set<std::string> hidden;
    // Each label gives two keys, one per prefix; SPAM, for example, gives "unified.SPAM" and
    // "account.SPAM".
    for (std::string_view labelID : model::defaultHiddenSidebarLabelIds) {
        hidden.insert("unified." + std::string(labelID));
        hidden.insert("account." + std::string(labelID));
    }
    return hidden;
}

std::filesystem::path defaultAttachmentSaveFolder() { return downloadsFolder(); }

// An empty set becomes an empty array and not none, so the key stays and the set reads back as
// empty instead of as its default.
std::optional<nlohmann::json> storeSortedTexts(const std::set<std::string>& texts) {
    return nlohmann::json(std::vector<std::string>(texts.begin(), texts.end()));  // std::set is ascending
}

std::optional<nlohmann::json> storeSortedUUIDs(const std::set<UUID>& ids) {
    std::set<std::string> texts;
    // Going through a set of texts sorts by the written form, whatever order UUID itself uses.
    for (const auto& id : ids) texts.insert(id.text());
    return storeSortedTexts(texts);
}

std::optional<nlohmann::json> storeMessageListFilters(
    const std::map<std::string, std::set<MessageListFilter>>& filters) {
    // Starting from an explicit object matters for an empty map: a default-constructed JSON value
    // is null, which readMessageListFilters would treat as the wrong kind.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [mailboxKey, set] : filters) {
        std::set<std::string> texts;
        for (MessageListFilter filter : set) texts.insert(std::string(rawText(filter)));
        object[mailboxKey] = *storeSortedTexts(texts);
    }
    return object;
}

std::optional<nlohmann::json> storeThreadMessageOrder(const model::ThreadMessageOrder& order) {
    return nlohmann::json(std::string(model::storedText(order)));
}

std::optional<nlohmann::json> storeTemplates(const std::vector<MailTemplate>& templates) {
    return nlohmann::json(MailTemplate::encodeTemplates(templates));
}

std::optional<nlohmann::json> storeProfiles(const std::vector<MailProfile>& profiles) {
    return nlohmann::json(MailProfile::encodeToJSONString(profiles));
}

std::optional<nlohmann::json> storeUUID(const std::optional<UUID>& id) {
    // With the key removed, the next readUUID returns its default, so "no id" survives a restart
    // only where that default is empty too.
    if (!id) return std::nullopt;
    return nlohmann::json(id->text());
}

std::optional<nlohmann::json> storePath(const std::filesystem::path& path) { return nlohmann::json(path.string()); }

}  // namespace nalvo::state::prefs
