/*
 * Supplies the options of the settings panes and the texts shown for stored values. Fixed lists
 * are constexpr arrays handed out as spans, which stay valid for the whole run; mailbox lists are
 * built anew on each call from the model's own lists and titles. choiceIndex leads from a stored
 * value back to its place in a list.
 */
#include "viewrules/settings/SettingsChoices.h"

#include "model/MailboxSelection.h"

#include <array>
#include <ctime>
#include <cstdio>

namespace nalvo::ui {

namespace {

constexpr std::array<std::int64_t, 6> kMarkReadDelays = {0, 2, 5, 10, 30, -1};
constexpr std::array<std::int64_t, 6> kUndoSendDelays = {5, 10, 15, 20, 25, 30};
constexpr std::array<ThreadOrderChoice, 2> kThreadOrders = {{
    {model::ThreadMessageOrder::newestFirst, "Newest first"},
    {model::ThreadMessageOrder::oldestFirst, "Oldest first"},
}};
constexpr std::array<state::InboxCategory, 4> kHideableCategories = {
    state::InboxCategory::social, state::InboxCategory::promotions, state::InboxCategory::updates,
    state::InboxCategory::forums};

}  // namespace

std::span<const std::int64_t> markReadDelayChoices() { return kMarkReadDelays; }

std::string markReadDelayLabel(std::int64_t seconds) {
    if (seconds < 0) return "Never";
    if (seconds == 0) return "Immediately";
    return "After " + std::to_string(seconds) + " seconds";
}

std::span<const std::int64_t> undoSendDelayChoices() { return kUndoSendDelays; }

std::string undoSendDelayLabel(std::int64_t seconds) { return std::to_string(seconds) + " seconds"; }

bool undoSendIsOn(std::int64_t delay) { return delay > 0; }

// 10 is in kUndoSendDelays, so choiceIndex finds it at index 1; 0 is not, so an off delay matches
// no entry there.
std::int64_t undoSendDelayForSwitch(bool on) { return on ? 10 : 0; }

std::string zoomLevelLabel(std::int64_t percent) {
    if (percent == 100) return "100% (normal)";
    return std::to_string(percent) + "%";
}

std::optional<std::size_t> choiceIndex(std::span<const std::int64_t> choices, std::int64_t value) {
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == value) return i;
    return std::nullopt;
}

std::span<const ThreadOrderChoice> threadOrderChoices() { return kThreadOrders; }

std::span<const state::InboxCategory> hideableInboxCategories() { return kHideableCategories; }

std::vector<SidebarMailboxChoice> unifiedMailboxChoices() {
    using Kind = model::MailboxSelection::Kind;
    struct Row {
        Kind kind;
        std::string_view name;
    };
    // The hiding names follow the account mailboxes' label ids ("DRAFT", not "DRAFTS").
    static constexpr std::array<Row, 8> rows = {{
        {Kind::unread, "UNREAD"},
        {Kind::starred, "STARRED"},
        {Kind::important, "IMPORTANT"},
        {Kind::drafts, "DRAFT"},
        {Kind::sent, "SENT"},
        {Kind::archive, "ARCHIVE"},
        {Kind::spam, "SPAM"},
        {Kind::trash, "TRASH"},
    }};
    std::vector<SidebarMailboxChoice> choices;
    // The model's list sets the order, not the table above. A mailbox whose kind has no row is
    // dropped silently, so a new kind needs a row to become hideable.
    for (const auto& mailbox : model::MailboxSelection::unifiedMailboxes()) {
        for (const auto& row : rows)
            if (row.kind == mailbox.kind()) choices.push_back({std::string(row.name), mailbox.title()});
    }
    return choices;
}

std::vector<SidebarMailboxChoice> accountMailboxChoices() {
    std::vector<SidebarMailboxChoice> choices;
    for (const auto id : model::accountSystemLabelIds) choices.push_back({std::string(id), model::systemLabelTitle(id)});
    return choices;
}

std::string settingsExportFileName(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // Fills the caller's own struct, unlike gmtime with its shared buffer. Being UTC, 23:30 on 1
    // March at UTC-5 yields 2 March.
    gmtime_r(&seconds, &utc);
    char date[48];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as "2024-01".
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return std::string("Nalvo Settings ") + date + ".json";
}

std::string displayedFolderPath(const std::filesystem::path& folder, const std::filesystem::path& home) {
    const std::string path = folder.string();
    // Trailing slashes are trimmed so that the character after the prefix is the separator tested
    // below. The comparison is purely textual: links and ".." are not resolved.
    std::string prefix = home.string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // Only the whole home folder at the start: /home/anna is not under /home/ann.
    if (prefix.empty() || prefix == "/" || !path.starts_with(prefix)) return path;
    // Must come before the separator test: at equal length that test would see the string's end,
    // not '/', and return the home folder unshortened.
    if (path.size() == prefix.size()) return "~";
    if (path[prefix.size()] != '/') return path;
    // The slash is kept: "/home/ann/Mail" with a nine-character prefix gives "~/Mail".
    return "~" + path.substr(prefix.size());
}

}  // namespace nalvo::ui
