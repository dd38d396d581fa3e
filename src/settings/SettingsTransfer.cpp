/*
 * Carries preferences and account set-ups between the stores and a JSON file. Export goes from
 * makeSnapshot to encodeSnapshot; import goes from readFile through decodeSnapshot to
 * applyDefaults and applyAccounts. The decoder checks the whole document and throws on the first
 * breach, so the apply steps start from a complete Snapshot. The four key lists decide which
 * preferences travel, in both directions. applyAccounts stores nothing itself: it returns changed
 * copies and new accounts for the caller to keep.
 */
#include "settings/SettingsTransfer.h"

#include "base/UUID.h"
#include "base/ZoomLevels.h"
#include "model/TextUtilities.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace nalvo::settings {

namespace {

using nlohmann::json;

// Being noreturn, this lets the readers below use a value right after their check, with no else
// branch.
[[noreturn]] void malformed(const std::string& why) {
    throw SettingsFileError("The file is not a Nalvo settings file (" + why + ").");
}

// The defaults store's own readings of a stored value of another kind.
std::optional<bool> boolReading(const json& value) {
    // A number is true unless it is zero. A text is true for "true" or "yes" in either case, or
    // when it starts with a nonzero number: "1" is true, "no" reads as 0 and is false. Null, lists
    // and objects give no reading, so makeSnapshot leaves the key out.
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (g_ascii_strcasecmp(text.c_str(), "true") == 0 || g_ascii_strcasecmp(text.c_str(), "yes") == 0) return true;
        return std::atoll(text.c_str()) != 0;
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerReading(const json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just under the 64-bit limit of about 9.22e18, because casting a double
        // outside the integer's range is undefined.
        if (!std::isfinite(number) || std::fabs(number) > 9e18) return std::nullopt;
        // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(number);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Leading digits count and the rest is dropped, so "15 s" gives 15; a text without a leading
    // number gives 0.
    if (value.is_string()) return std::atoll(value.get_ref<const std::string&>().c_str());
    return std::nullopt;
}

std::string isoSeconds(Instant when) {
    GDateTime* utc = g_date_time_new_from_unix_utc(when.unixMicroseconds() / 1'000'000);
    // GLib returns null for a time outside its years 1 to 9999; the epoch stands in, so the file
    // still holds a date the reader accepts.
    if (!utc) return "1970-01-01T00:00:00Z";
    // Four year digits always: the reader takes exactly that form.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", g_date_time_get_year(utc),
                  g_date_time_get_month(utc), g_date_time_get_day_of_month(utc), g_date_time_get_hour(utc),
                  g_date_time_get_minute(utc), g_date_time_get_second(utc));
    g_date_time_unref(utc);
    return text;
}

std::optional<Instant> parseISOSeconds(const std::string& text) {
    // "yyyy-MM-ddTHH:mm:ssZ", read by hand.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) return std::nullopt;
    // A "d" in the shape asks for an ASCII digit, and each other character must stand there
    // exactly. Offsets, fractions of a second and a lowercase "z" are therefore refused.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    // Needs no checks of its own, since the loop above has proved these positions to be digits.
    // For a text starting "2024-02", field(5, 2) reads '0' and '2' and gives 2.
    auto field = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // The order matters: the month is known to be 1 to 12 before GLib is asked for its length.
    // February 29 passes in 2024 and fails in 2023; a leap second written as 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year)) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    GDateTime* utc = g_date_time_new_utc(year, month, day, hour, minute, second);
    if (!utc) return std::nullopt;
    const auto seconds = g_date_time_to_unix(utc);
    g_date_time_unref(utc);
    return Instant::fromUnixMicroseconds(seconds * 1'000'000);
}

// The result refers into the given object, which has to outlive it. Used for members the format
// requires, so absence ends the import.
const json& member(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end()) malformed(std::string("\"") + name + "\" is missing");
    return *found;
}

std::optional<std::string> optionalText(const json& object, const char* name) {
    auto found = object.find(name);
    // Absent and null differ here: a missing member means no value, while an explicit null is
    // refused as not a text.
    if (found == object.end()) return std::nullopt;
    if (!found->is_string()) malformed(std::string("\"") + name + "\" is not a text");
    return found->get<std::string>();
}

std::string text(const json& value, const char* name) {
    if (!value.is_string()) malformed(std::string("\"") + name + "\" is not a text");
    return value.get<std::string>();
}

std::int64_t wholeNumber(const json& value, const char* name) {
    // The JSON type decides, not the value: 5 is accepted, but 5.0 is parsed as a floating-point
    // number and refused.
    if (!value.is_number_integer() && !value.is_number_unsigned()) {
        malformed(std::string("\"") + name + "\" is not a whole number");
    }
    // Checked before the signed conversion below, which would turn such a value negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        malformed(std::string("\"") + name + "\" is too large");
    }
    return value.get<std::int64_t>();
}

bool flag(const json& value, const char* name) {
    if (!value.is_boolean()) malformed(std::string("\"") + name + "\" is not true or false");
    return value.get<bool>();
}

// A template or profile list: the file is refused unless it is a JSON array of objects.
void checkListText(const std::string& key, const std::string& value) {
    if (key != "nalvo.templates" && key != "nalvo.profiles") return;
    // These two preferences hold JSON inside a text, so they need a second parse. With exceptions
    // off, bad JSON comes back as a discarded value and ends in the same error as a wrong shape.
    // An empty list "[]" passes.
    json list = json::parse(value, nullptr, false);
    if (list.is_discarded() || !list.is_array() ||
        !std::ranges::all_of(list, [](const json& item) { return item.is_object(); })) {
        malformed("\"" + key + "\" is not a list");
    }
}

SettingsTransfer::AccountSetup setupFrom(const json& object) {
    // Tested first so that a wrong element is reported as such and not as a missing email.
    if (!object.is_object()) malformed("an account is not an object");
    SettingsTransfer::AccountSetup setup;
    setup.email = text(member(object, "email"), "email");
    setup.colorName = text(member(object, "colorName"), "colorName");
    setup.sortOrder = wholeNumber(member(object, "sortOrder"), "sortOrder");
    setup.includeInUnifiedInbox = flag(member(object, "includeInUnifiedInbox"), "includeInUnifiedInbox");
    setup.customName = optionalText(object, "customName");
    setup.localSignatureHTML = optionalText(object, "localSignatureHTML");
    setup.localSendingName = optionalText(object, "localSendingName");
    setup.composeFontFamily = optionalText(object, "composeFontFamily");
    // Whole and fractional numbers are both accepted, then brought into range: 100 becomes 72. A
    // missing member leaves the size unset.
    if (auto found = object.find("composeFontSize"); found != object.end()) {
        if (!found->is_number()) malformed("\"composeFontSize\" is not a number");
        setup.composeFontSize = SettingsTransfer::clampedFontSize(found->get<double>());
    }
    if (auto found = object.find("signatureOnReplies"); found != object.end())
        setup.signatureOnReplies = flag(*found, "signatureOnReplies");
    return setup;
}

// Replaces rather than merges: an optional the set-up lacks clears the account's own value.
// signatureOnReplies is left to applyAccounts, because its absence means different things for
// existing and new accounts.
void applySetup(model::MailAccount& account, const SettingsTransfer::AccountSetup& setup) {
    account.customName = setup.customName;
    account.colorName = setup.colorName;
    account.sortOrder = setup.sortOrder;
    account.includeInUnifiedInbox = setup.includeInUnifiedInbox;
    account.localSignatureHTML = setup.localSignatureHTML;
    account.localSendingName = setup.localSendingName;
    account.composeFontFamily = setup.composeFontFamily;
    account.composeFontSize = setup.composeFontSize;
}

}  // namespace

TransferError::TransferError(std::int64_t formatVersion)
    : std::runtime_error("This file was made by a newer Nalvo (format " + std::to_string(formatVersion) +
                         "). Update Nalvo and try again."),
      formatVersion_(formatVersion) {}

// Both makeSnapshot and applyDefaults walk this list, so a key added here is exported and imported
// with no further change. The list is built on the first call and lives until the program ends,
// which keeps the returned reference valid.
const std::vector<std::string>& SettingsTransfer::boolKeys() {
    static const std::vector<std::string> keys = {
        "nalvo.useWhiteMessageBodyBackground", "nalvo.showEmailInSidebar", "nalvo.loadInsecureRemoteContent",
        "nalvo.showSenderPictures", "nalvo.showsHeaderDateAge", "nalvo.showImageAttachmentPreviews",
        "nalvo.collapseEarlierMessages", "nalvo.foldQuotedText", "nalvo.showSearchSuggestions",
        "nalvo.showMailboxCounts", "nalvo.showAccountMailboxes", "nalvo.keepReadMailInUnread",
        "nalvo.pasteAdoptsComposeFont", "nalvo.pasteKeepsColors", "nalvo.alwaysShowCcBcc",
        "nalvo.markdownShortcuts", "nalvo.domainIconPictures", "nalvo.gravatarPictures",
        "nalvo.templateShortcuts", "nalvo.showLabelColors", "nalvo.snoozeEnabled", "nalvo.showMessageListFilter",
        "nalvo.blockTrackers", "nalvo.showInboxCategories", "nalvo.showInboxCategoryCounts",
        "nalvo.previewComposeAttachments", "nalvo.saveAttachmentsToFolder", "nalvo.keepComposeOpenUntilSent",
        "nalvo.sendAndArchiveEnabled", "nalvo.sendAndArchiveIsDefault", "nalvo.moveToShowsMailboxes",
        "nalvo.searchButtonInToolbar", "nalvo.dropOntoMailboxes", "nalvo.suggestRecipientsFromMail",
        "nalvo.refreshOnlySelectedAccount", "nalvo.mailNotificationsEnabled", "nalvo.mailSoundEnabled",
        "nalvo.sentSoundEnabled", "nalvo.hidesDockIcon", "nalvo.showsMenuBarIcon"};
    return keys;
}

// A new key here also needs a branch in clampedInteger if it has a range; without one its value
// passes through unchanged.
const std::vector<std::string>& SettingsTransfer::intKeys() {
    static const std::vector<std::string> keys = {"nalvo.undoSendDelay", "nalvo.markReadDelay",
                                                  "nalvo.readingZoomPercent", "nalvo.composeZoomPercent"};
    return keys;
}

const std::vector<std::string>& SettingsTransfer::stringKeys() {
    static const std::vector<std::string> keys = {"nalvo.threadMessageOrder", "nalvo.templates", "nalvo.profiles"};
    return keys;
}

const std::vector<std::string>& SettingsTransfer::stringArrayKeys() {
    static const std::vector<std::string> keys = {"nalvo.hiddenSidebarMailboxes", "nalvo.hiddenInboxCategories",
                                                  "nalvo.favoriteMailboxes"};
    return keys;
}

std::int64_t SettingsTransfer::clampedInteger(std::string_view key, std::int64_t value) {
    if (key == "nalvo.undoSendDelay") return std::clamp<std::int64_t>(value, 0, 30);
    // Any negative delay collapses to the single value -1, while 0 stays 0: -5 gives -1 and 45
    // gives 30.
    if (key == "nalvo.markReadDelay") return value < 0 ? -1 : std::min<std::int64_t>(value, 30);
    if (key == "nalvo.readingZoomPercent" || key == "nalvo.composeZoomPercent") {
        // Into the offered span; a value between two levels reads as 100 later.
        return std::clamp<std::int64_t>(value, zoomLevels.front(), zoomLevels.back());
    }
    return value;
}

double SettingsTransfer::clampedFontSize(double points) {
    // Tested before the clamp, which would hand a NaN straight through. Finite sizes move to the
    // nearest bound: 2 gives 8 and 500 gives 72.
    if (!std::isfinite(points)) return 13;
    return std::clamp(points, 8.0, 72.0);
}

// A preference that is unset or has no usable reading is left out instead of written as a default,
// so importing the file leaves that key alone on the other side. Integers are taken as stored;
// clamping happens on decoding and applying.
SettingsTransfer::Snapshot SettingsTransfer::makeSnapshot(const PreferencesFile& defaults,
                                                          const std::vector<model::MailAccount>& accounts,
                                                          const std::optional<std::string>& appVersion, Instant now) {
    Snapshot snapshot;
    snapshot.appVersion = appVersion;
    // The file holds whole seconds only. Cutting the fraction here, 12.7 s to 12 s, lets a decoded
    // snapshot compare equal to the one that was encoded.
    snapshot.exportedAt = Instant::fromUnixMicroseconds(now.unixMicroseconds() / 1'000'000 * 1'000'000);
    for (const auto& key : boolKeys()) {
        if (auto value = defaults.value(key))
            if (auto reading = boolReading(*value)) snapshot.bools[key] = *reading;
    }
    for (const auto& key : intKeys()) {
        if (auto value = defaults.value(key))
            if (auto reading = integerReading(*value)) snapshot.ints[key] = *reading;
    }
    for (const auto& key : stringKeys()) {
        // Unlike the booleans and integers, a value of another type is not converted but skipped.
        if (auto value = defaults.value(key); value && value->is_string()) snapshot.strings[key] = value->get<std::string>();
    }
    // Makes the map present even when no list follows, so the encoder writes the member; an unset
    // optional would drop it.
    snapshot.stringArrays.emplace();
    for (const auto& key : stringArrayKeys()) {
        auto value = defaults.value(key);
        // One element that is not a text leaves out the whole list. An empty list passes and is
        // carried as empty.
        if (value && value->is_array() && std::ranges::all_of(*value, [](const json& v) { return v.is_string(); }))
            (*snapshot.stringArrays)[key] = value->get<std::vector<std::string>>();
    }
    std::vector<model::MailAccount> ordered = accounts;
    // Sorts a copy, leaving the caller's list as it is. Stable, so accounts with equal sortOrder
    // keep their given order and repeated exports match.
    std::ranges::stable_sort(ordered, {}, &model::MailAccount::sortOrder);
    for (const auto& account : ordered) {
        // Filled by position: the order must follow the fields of AccountSetup. Swapping two of
        // the same type would still compile and put values under the wrong names.
        snapshot.accounts.push_back({account.email, account.customName, account.colorName, account.sortOrder,
                                     account.includeInUnifiedInbox, account.localSignatureHTML,
                                     account.localSendingName, account.composeFontFamily, account.composeFontSize,
                                     account.signatureOnReplies});
    }
    return snapshot;
}

std::string SettingsTransfer::encodeSnapshot(const Snapshot& snapshot) {
    json object = json::object();  // std::map underneath: names come out sorted
    object["formatVersion"] = snapshot.formatVersion;
    if (snapshot.appVersion) object["appVersion"] = *snapshot.appVersion;
    object["exportedAt"] = isoSeconds(snapshot.exportedAt);
    // Written even when empty, as are "ints", "strings" and "accounts", because the decoder
    // refuses a file that lacks one of them.
    object["bools"] = json::object();
    for (const auto& [key, value] : snapshot.bools) object["bools"][key] = value;
    object["ints"] = json::object();
    for (const auto& [key, value] : snapshot.ints) object["ints"][key] = value;
    object["strings"] = json::object();
    for (const auto& [key, value] : snapshot.strings) object["strings"][key] = value;
    if (snapshot.stringArrays) {
        object["stringArrays"] = json::object();
        for (const auto& [key, value] : *snapshot.stringArrays) object["stringArrays"][key] = value;
    }
    object["accounts"] = json::array();
    for (const auto& setup : snapshot.accounts) {
        json account = {{"email", setup.email},
                        {"colorName", setup.colorName},
                        {"sortOrder", setup.sortOrder},
                        {"includeInUnifiedInbox", setup.includeInUnifiedInbox}};
        // Optional values are omitted rather than written as null, which the decoder would refuse.
        if (setup.customName) account["customName"] = *setup.customName;
        if (setup.localSignatureHTML) account["localSignatureHTML"] = *setup.localSignatureHTML;
        if (setup.localSendingName) account["localSendingName"] = *setup.localSendingName;
        if (setup.composeFontFamily) account["composeFontFamily"] = *setup.composeFontFamily;
        if (setup.composeFontSize) account["composeFontSize"] = *setup.composeFontSize;
        if (setup.signatureOnReplies) account["signatureOnReplies"] = *setup.signatureOnReplies;
        object["accounts"].push_back(std::move(account));
    }
    // Throws for text that is not UTF-8: the caller reports it.
    const std::string dumped = object.dump(2);
    std::string out;
    // The extra 16 bytes cover a few escapes without growing; more slashes only cost a
    // reallocation.
    out.reserve(dumped.size() + 16);
    for (char c : dumped) {
        // JSON reads "\/" and "/" as the same character, so "a/b" goes out as "a\/b" and decodes
        // to "a/b" again.
        if (c == '/') out += "\\/";  // a "/" only ever stands inside a string
        else out.push_back(c);
    }
    return out;
}

SettingsTransfer::Snapshot SettingsTransfer::decodeSnapshot(std::string_view bytes) {
    // Exceptions are off, so a syntax error arrives as a discarded value and can be reported as a
    // SettingsFileError.
    json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded()) malformed("not JSON");
    if (!object.is_object()) malformed("not a JSON object");
    Snapshot snapshot;
    snapshot.formatVersion = wholeNumber(member(object, "formatVersion"), "formatVersion");
    // Comes before the other members are read: a newer format may have changed them, and the user
    // should hear about the version, not about a missing member. Format 2 stops here.
    if (snapshot.formatVersion > 1) throw TransferError(snapshot.formatVersion);
    snapshot.appVersion = optionalText(object, "appVersion");
    auto exportedAt = parseISOSeconds(text(member(object, "exportedAt"), "exportedAt"));
    if (!exportedAt) malformed("\"exportedAt\" is not a date");
    snapshot.exportedAt = *exportedAt;

    const json& bools = member(object, "bools");
    if (!bools.is_object()) malformed("\"bools\" is not an object");
    // Keys outside boolKeys() must still have the right type and stay in the snapshot;
    // applyDefaults is what passes over them. The other groups work the same way.
    for (const auto& [key, value] : bools.items()) snapshot.bools[key] = flag(value, key.c_str());
    const json& ints = member(object, "ints");
    if (!ints.is_object()) malformed("\"ints\" is not an object");
    // Out-of-range numbers are adjusted, not refused: an undo delay of 45 enters the snapshot as
    // 30. A wrong type still ends the import.
    for (const auto& [key, value] : ints.items())
        snapshot.ints[key] = clampedInteger(key, wholeNumber(value, key.c_str()));
    const json& strings = member(object, "strings");
    if (!strings.is_object()) malformed("\"strings\" is not an object");
    for (const auto& [key, value] : strings.items()) {
        snapshot.strings[key] = text(value, key.c_str());
        checkListText(key, snapshot.strings[key]);
    }
    // The one group that may be missing. The optional then stays unset, and applyDefaults leaves
    // every list preference as it was.
    if (auto found = object.find("stringArrays"); found != object.end()) {
        if (!found->is_object()) malformed("\"stringArrays\" is not an object");
        snapshot.stringArrays.emplace();
        for (const auto& [key, value] : found->items()) {
            if (!value.is_array() || !std::ranges::all_of(value, [](const json& v) { return v.is_string(); }))
                malformed("\"" + key + "\" is not a list of texts");
            (*snapshot.stringArrays)[key] = value.get<std::vector<std::string>>();
        }
    }
    const json& accounts = member(object, "accounts");
    if (!accounts.is_array()) malformed("\"accounts\" is not a list");
    // One bad account throws and so refuses the whole file; there is no partial import.
    for (const auto& account : accounts) snapshot.accounts.push_back(setupFrom(account));
    return snapshot;
}

SettingsTransfer::Snapshot SettingsTransfer::readFile(const std::filesystem::path& file) {
    std::error_code error;
    // The error-code form keeps a filesystem exception from reaching the caller, who gets a
    // SettingsFileError instead.
    const auto size = std::filesystem::file_size(file, error);
    if (error) throw SettingsFileError("The settings file could not be read.");
    // Checked before the file is opened, so an oversized one is not loaded into memory. A file of
    // exactly the limit passes.
    if (size > kMaxFileBytes) malformed("too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SettingsFileError("The settings file could not be read.");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return decodeSnapshot(buffer.str());
}

void SettingsTransfer::applyDefaults(const Snapshot& snapshot, PreferencesFile& defaults) {
    // The catch sits around a single key, so a failed write does not keep the later ones from
    // being set.
    auto write = [&](const std::string& key, json value) {
        try {
            defaults.set(key, std::move(value));
        } catch (const std::filesystem::filesystem_error&) {
            // The value stays in memory; the store logs its own write failures.
        }
    };
    // Walks the known keys, not the snapshot, so a file cannot put other keys into the store.
    // Known keys the snapshot lacks keep their current value.
    for (const auto& key : boolKeys())
        if (auto found = snapshot.bools.find(key); found != snapshot.bools.end()) write(key, found->second);
    // Clamped here too, because a snapshot straight from makeSnapshot has not been through the
    // decoder.
    for (const auto& key : intKeys())
        if (auto found = snapshot.ints.find(key); found != snapshot.ints.end()) write(key, clampedInteger(key, found->second));
    for (const auto& key : stringKeys())
        if (auto found = snapshot.strings.find(key); found != snapshot.strings.end()) write(key, found->second);
    if (snapshot.stringArrays) {
        for (const auto& key : stringArrayKeys())
            if (auto found = snapshot.stringArrays->find(key); found != snapshot.stringArrays->end())
                write(key, found->second);
    }
}

SettingsTransfer::AppliedAccounts SettingsTransfer::applyAccounts(const std::vector<AccountSetup>& setups,
                                                                  const std::vector<model::MailAccount>& accounts,
                                                                  Instant now) {
    AppliedAccounts result;
    auto sameAddress = [](const std::string& a, const std::string& b) { return model::equalsIgnoringCase(a, b); };
    for (const auto& setup : setups) {
        auto existing = std::ranges::find_if(accounts, [&](const auto& a) { return sameAddress(a.email, setup.email); });
        if (existing != accounts.end()) {
            // Looks for a copy made by an earlier set-up, so two set-ups for "Ann@x" and "ann@x"
            // change one copy instead of returning the account twice.
            auto earlier = std::ranges::find_if(result.updated, [&](const auto& a) { return a.id == existing->id; });
            // The reference holds only until the vector grows again, so it must not be kept beyond
            // this turn of the loop.
            model::MailAccount& account = earlier != result.updated.end() ? *earlier : result.updated.emplace_back(*existing);
            applySetup(account, setup);
            // If the file does not say, an existing account keeps its own choice, unlike the other
            // optionals, which applySetup clears.
            if (setup.signatureOnReplies) account.signatureOnReplies = *setup.signatureOnReplies;
            continue;
        }
        auto earlier = std::ranges::find_if(result.created, [&](const auto& a) { return sameAddress(a.email, setup.email); });
        if (earlier == result.created.end()) {
            model::MailAccount account;
            account.id = UUID::random();
            // The first set-up fixes the spelling of the address; a later one that differs in case
            // changes the settings alone.
            account.email = setup.email;
            account.provider = "gmail";
            account.createdAt = now;
            account.googleContactsEnabled = false;
            // Growing the vector invalidates the old iterator, so the one returned by insert has
            // to replace it before the lines below use it.
            earlier = result.created.insert(result.created.end(), std::move(account));
        }
        applySetup(*earlier, setup);
        // A new account has no earlier choice to keep, so silence means false. With repeated
        // set-ups the last one decides, even if an earlier one said true.
        earlier->signatureOnReplies = setup.signatureOnReplies.value_or(false);
    }
    return result;
}

}  // namespace nalvo::settings
