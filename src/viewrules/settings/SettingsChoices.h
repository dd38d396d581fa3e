#pragma once

#include "model/ThreadMessageOrder.h"
#include "state/InboxCategory.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::ui {

// The fixed choices of the settings panes and the texts they show.

// Mark as read: 0, 2, 5, 10, 30 seconds, then -1 (never).
std::span<const std::int64_t> markReadDelayChoices();
// "Never" (any negative), "Immediately" (0), else "After N seconds".
std::string markReadDelayLabel(std::int64_t seconds);

// Undo Send: 5 to 30 seconds in steps of 5, each "N seconds".
std::span<const std::int64_t> undoSendDelayChoices();
std::string undoSendDelayLabel(std::int64_t seconds);
// Undo Send reads as on for any delay above 0; switching it on stores 10, off 0.
bool undoSendIsOn(std::int64_t delay);
std::int64_t undoSendDelayForSwitch(bool on);

// The reading and compose text sizes: "100% (normal)", else "N%".
std::string zoomLevelLabel(std::int64_t percent);

// Where `value` sits among `choices`; none when it is not one of them (a stored value
// from elsewhere stays stored and the picker shows no entry).
std::optional<std::size_t> choiceIndex(std::span<const std::int64_t> choices, std::int64_t value);

struct ThreadOrderChoice {
    model::ThreadMessageOrder order;
    std::string_view title;
};
std::span<const ThreadOrderChoice> threadOrderChoices();

// The inbox tabs the Appearance pane lets the user hide: every one but Primary.
std::span<const state::InboxCategory> hideableInboxCategories();

// A sidebar mailbox the user can hide: its name in the hiding key and its title.
struct SidebarMailboxChoice {
    std::string name;
    std::string title;
};
// The unified mailboxes after All Inboxes, Snoozed left out (the Snooze setting shows it).
std::vector<SidebarMailboxChoice> unifiedMailboxChoices();
// The mailboxes inside each account (one choice for every account).
std::vector<SidebarMailboxChoice> accountMailboxChoices();

// The name proposed for an exported settings file: "Nalvo Settings YYYY-MM-DD.json",
// the date in UTC.
std::string settingsExportFileName(std::chrono::system_clock::time_point now);

// A folder as the General pane shows it: the home folder at its start as "~"; any
// other path unchanged.
std::string displayedFolderPath(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace nalvo::ui
