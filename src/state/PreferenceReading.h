#pragma once

#include "base/PreferencesFile.h"
#include "base/UUID.h"
#include "model/ThreadMessageOrder.h"
#include "state/MailProfile.h"
#include "state/MailTemplate.h"
#include "state/MessageListFilter.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The readers that turn stored preference values into property values, each with
// its own default (nothing registers defaults with the file, so a key never
// assigned stays absent), and the writers of the stored forms. A value of the
// wrong kind never fails: it reads as the key's default.
namespace nalvo::state::prefs {

// Off when absent. Converts what it can: a number is on when not zero; the texts
// "true" and "yes" (any case) and a non-zero integer text are on.
bool readBool(const PreferencesFile& file, std::string_view key);
// On unless the stored value is the boolean false (a text, a list, a number: on).
bool readBoolDefaultOn(const PreferencesFile& file, std::string_view key);
// 0 when absent or not convertible; a fractional number is cut toward zero, a
// boolean is 0 or 1, an integer text is parsed.
std::int64_t readInteger(const PreferencesFile& file, std::string_view key);

// The list when the key holds an array of texts only; none otherwise.
std::optional<std::vector<std::string>> readTextList(const PreferencesFile& file, std::string_view key);
// As readTextList, absent or wrong kind giving an empty list (order kept).
std::vector<std::string> readTextListOrEmpty(const PreferencesFile& file, std::string_view key);
std::set<std::string> readTextSet(const PreferencesFile& file, std::string_view key);

// Entries that are not UUID texts are skipped.
std::set<UUID> readExpandedSidebarAccountIDs(const PreferencesFile& file);
// A stored list (even empty) as it is; absent or wrong kind: "unified." and
// "account." with each of IMPORTANT, ARCHIVE, SPAM.
std::set<std::string> readHiddenSidebarMailboxes(const PreferencesFile& file);
// One of zoomLevels, else 100.
std::int64_t readZoomPercent(const PreferencesFile& file, std::string_view key);
// Empty when absent or when any value is not a list of texts (one bad entry
// discards them all); unknown filter names are dropped, then entries left empty.
std::map<std::string, std::set<MessageListFilter>> readMessageListFilters(const PreferencesFile& file);
// Exactly "oldestFirst" gives oldestFirst; anything else newestFirst.
model::ThreadMessageOrder readThreadMessageOrder(const PreferencesFile& file);
// Empty when absent or not decodable; the stored text is left as it is.
std::vector<MailTemplate> readTemplates(const PreferencesFile& file);
std::vector<MailProfile> readProfiles(const PreferencesFile& file);
// None when absent or not a UUID text.
std::optional<UUID> readActiveProfileID(const PreferencesFile& file);
// The stored path; else `fallback` (not written).
std::filesystem::path readAttachmentSaveFolder(const PreferencesFile& file, const std::filesystem::path& fallback);
// Empty when absent, not a dictionary, or when any value is not a text.
std::map<std::string, std::string> readInvitationAnswers(const PreferencesFile& file);

// The user's Downloads folder, else the home folder.
std::filesystem::path defaultAttachmentSaveFolder();

// Stored forms --------------------------------------------------------------------

// A set as an ascending list of texts (UUIDs as their canonical text), so equal
// sets store the same value.
nlohmann::json sortedList(const std::set<std::string>& texts);
nlohmann::json sortedList(const std::set<UUID>& ids);
nlohmann::json messageListFiltersValue(const std::map<std::string, std::set<MessageListFilter>>& filters);

}  // namespace nalvo::state::prefs
