#pragma once

#include "base/PreferencesFile.h"
#include "base/UUID.h"
#include "base/ZoomLevels.h"
#include "model/ThreadMessageOrder.h"
#include "state/MailProfile.h"
#include "state/MailTemplate.h"
#include "state/MessageListFilter.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The readers that turn stored preference values into property values and the
// writers of the stored forms, one pair per kind of value. Every reader gives the
// default it is handed when the key is absent (nothing registers defaults with the
// file, so a key never assigned stays absent); a value of the wrong kind never
// fails, each reader says what it gives for one.
namespace nalvo::state::prefs {

// A switch that defaults to on stays on unless the stored value is the boolean
// false (a text, a list, a number: on). One that defaults to off converts what it
// can: a number is on when not zero; the texts "true" and "yes" (any case) and a
// non-zero integer text are on; anything else is off.
bool readSwitch(const PreferencesFile& file, std::string_view key, const bool& defaultValue);
// The default when not convertible; a fractional number is cut toward zero, a
// boolean is 0 or 1, an integer text is parsed.
std::int64_t readInteger(const PreferencesFile& file, std::string_view key, const std::int64_t& defaultValue);
// One of the zoom levels (base/ZoomLevels.h), else the default.
std::int64_t readZoomPercent(const PreferencesFile& file, std::string_view key, const std::int64_t& defaultValue);

// The list when the key holds an array of texts only (order kept, even empty);
// the default otherwise.
std::vector<std::string> readTextList(const PreferencesFile& file, std::string_view key,
                                      const std::vector<std::string>& defaultValue);
std::set<std::string> readTextSet(const PreferencesFile& file, std::string_view key,
                                  const std::set<std::string>& defaultValue);
// As readTextSet; entries that are not UUID texts are skipped.
std::set<UUID> readUUIDSet(const PreferencesFile& file, std::string_view key, const std::set<UUID>& defaultValue);
// The default when the value is not a dictionary or any value is not a list of
// texts (one bad entry discards them all); unknown filter names are dropped, then
// entries left empty.
std::map<std::string, std::set<MessageListFilter>> readMessageListFilters(
    const PreferencesFile& file, std::string_view key,
    const std::map<std::string, std::set<MessageListFilter>>& defaultValue);
// A stored case name, exactly; anything else gives the default.
model::ThreadMessageOrder readThreadMessageOrder(const PreferencesFile& file, std::string_view key,
                                                 const model::ThreadMessageOrder& defaultValue);
// The default when absent or not decodable; the stored text is left as it is.
std::vector<MailTemplate> readTemplates(const PreferencesFile& file, std::string_view key,
                                        const std::vector<MailTemplate>& defaultValue);
std::vector<MailProfile> readProfiles(const PreferencesFile& file, std::string_view key,
                                      const std::vector<MailProfile>& defaultValue);
// The default when not a UUID text.
std::optional<UUID> readUUID(const PreferencesFile& file, std::string_view key,
                             const std::optional<UUID>& defaultValue);
// The stored text as a path; the default when not a text.
std::filesystem::path readPath(const PreferencesFile& file, std::string_view key,
                               const std::filesystem::path& defaultValue);
// The default when not a dictionary or when any value is not a text.
std::map<std::string, std::string> readTextDictionary(const PreferencesFile& file, std::string_view key,
                                                      const std::map<std::string, std::string>& defaultValue);

// "unified." and "account." with each of IMPORTANT, ARCHIVE, SPAM.
std::set<std::string> defaultHiddenSidebarMailboxes();
// The user's Downloads folder, else the home folder.
std::filesystem::path defaultAttachmentSaveFolder();

// Stored forms (none: the key is removed) -----------------------------------------

template <class T>
std::optional<nlohmann::json> storeAsIs(const T& value) {
    return nlohmann::json(value);
}
// A set as an ascending list of texts (UUIDs as their canonical text), so equal
// sets store the same value.
std::optional<nlohmann::json> storeSortedTexts(const std::set<std::string>& texts);
std::optional<nlohmann::json> storeSortedUUIDs(const std::set<UUID>& ids);
std::optional<nlohmann::json> storeMessageListFilters(const std::map<std::string, std::set<MessageListFilter>>& filters);
std::optional<nlohmann::json> storeThreadMessageOrder(const model::ThreadMessageOrder& order);
// The JSON text of the list, as a text.
std::optional<nlohmann::json> storeTemplates(const std::vector<MailTemplate>& templates);
std::optional<nlohmann::json> storeProfiles(const std::vector<MailProfile>& profiles);
// The UUID text; none removes the key.
std::optional<nlohmann::json> storeUUID(const std::optional<UUID>& id);
std::optional<nlohmann::json> storePath(const std::filesystem::path& path);

}  // namespace nalvo::state::prefs
