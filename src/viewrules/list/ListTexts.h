#pragma once

#include "base/Instant.h"
#include "model/MailboxSelection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::list {

// "Sending in N s": N is the ceiling of the seconds left, 0 once below 1.
std::string sendCountdownText(Instant sendAt, Instant now);

// What the header line of a row ends with.
enum class RowTrailing { sendCountdown, snoozeReturn, date };
RowTrailing rowTrailing(bool hasPendingSend, bool mailboxIsSnoozed, bool hasSnoozeWake);

// The message count capsule, shown for two or more messages.
std::optional<std::string> messageCountText(std::size_t count);

// Tooltip of the list filter button: "Filter", or "Filter: " and the active titles
// (given in the filters' fixed order) joined with ", ".
std::string filterSummaryText(const std::vector<std::string>& activeFilterTitles);

// A category button's help text: the title, then ", N unread" for a count of 1 or more.
std::string categoryHelpText(std::string_view title, std::int64_t count);

// The web address of the account's Trash in Gmail; none when no valid address results.
std::optional<std::string> trashWebURL(std::string_view email);

// The inputs of the empty state, read from the state object by the pane.
struct EmptyStateInputs {
    bool hasAccounts = true;
    bool searching = false;
    std::string searchQuery;  // untrimmed
    bool remoteSearchRunning = false;
    std::vector<std::string> activeFilterTitles;  // in the filters' fixed order
    model::MailboxSelection mailbox{model::MailboxSelection::Kind::allInboxes};
    // Set while categories are shown and one other than Primary is selected.
    std::optional<std::string> nonPrimaryCategoryTitle;
    // An account of the mailbox has never finished an inbox sync: its emptiness is
    // not known, so an inbox must not say it is empty.
    bool notSyncedYet = false;
};

enum class EmptyStateAction { none, openSettings, clearFilters };

struct EmptyStateContent {
    std::string title;
    std::string symbol;
    std::string description;
    EmptyStateAction action = EmptyStateAction::none;

    friend bool operator==(const EmptyStateContent&, const EmptyStateContent&) = default;
};

bool isInboxLikeMailbox(const EmptyStateInputs& inputs);
EmptyStateContent emptyStateContent(const EmptyStateInputs& inputs);
// The button's title for an action; empty for none.
std::string emptyStateActionTitle(EmptyStateAction action);

// The position of the sync line's moving highlight, as a share of the width, at
// `seconds` after the line appeared: -0.4 to 1.0 with ease-in-out, every 1.1 s.
double syncLinePhase(double seconds);

}  // namespace nalvo::list
