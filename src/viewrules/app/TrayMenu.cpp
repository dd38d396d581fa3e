/*
 * Turns a snapshot of facts into the rows of the tray menu, as plain data that carries action
 * names and targets instead of callbacks. trayMenuRows() fixes the order and takes the message
 * titles from unreadRowTitle(). The time of the last sync arrives as finished text, and
 * shortTimeText() formats an instant in that short form.
 */
#include "viewrules/app/TrayMenu.h"

#include "model/ClockFormat.h"
#include "model/TextUtilities.h"
#include "state/CommandTable.h"

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace nalvo::app {

namespace {

// The first `count` user-perceived characters of UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count) {
    // ICU indexes UTF-16 units, not characters, so the cut is placed by a break iterator. A letter
    // with a combining accent is kept whole or left out, not split.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the text comes back uncut.
    if (U_FAILURE(status)) return text;
    breaks->setText(unicode);
    std::int32_t end = breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t next = breaks->next();
        // Text shorter than count ends here with end at its last boundary, so it is returned
        // whole.
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

TrayRow separator() { return TrayRow{.kind = TrayRowKind::separator, .title = {}, .enabled = true}; }

}  // namespace

std::optional<std::string> trayCountLabel(std::size_t unreadCount) {
    if (unreadCount == 0) return std::nullopt;
    if (unreadCount >= 100) return "99+";
    return std::to_string(unreadCount);
}

std::string unreadRowTitle(const TrayMessage& message) {
    // An empty sender name counts like none, and the address takes its place.
    const std::string sender =
        message.senderName && !message.senderName->empty() ? *message.senderName : message.senderEmail;
    const std::string subject = message.subject.empty() ? "(No subject)" : message.subject;
    const std::string title = sender + ": " + subject;
    // Cutting 56 characters to 55 plus the ellipsis would save nothing, so 56 stay whole; 57
    // become 56.
    if (model::characterCount(title) >= 57) return leadingCharacters(title, 55) + "…";
    return title;
}

std::string shortTimeText(Instant when) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    if (!format) return {};
    // Has to come before format(), since it works on the formatter and not on the finished text.
    model::followLocaleClock(*format, icu::Locale::getDefault());
    icu::UnicodeString text;
    // UDate counts milliseconds since the Unix epoch, so the value needs no scaling. The formatter
    // applies the default time zone.
    format->format(static_cast<UDate>(when.unixMilliseconds()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::vector<TrayRow> trayMenuRows(const TrayFacts& facts) {
    std::vector<TrayRow> rows;
    rows.push_back({.kind = TrayRowKind::button, .title = "Open Nalvo", .enabled = true, .action = "show-main-window"});
    rows.push_back(separator());
    if (facts.unreadInbox.empty()) {
        rows.push_back({.kind = TrayRowKind::label, .title = "No unread mail", .enabled = false});
    } else {
        // Counts the whole unread list, although the loop below stops at kTrayMessageRows: ten
        // unread messages give "Unread (10)" and six rows.
        rows.push_back({.kind = TrayRowKind::label,
                        .title = "Unread (" + std::to_string(facts.unreadInbox.size()) + ")",
                        .enabled = false});
        for (std::size_t i = 0; i < facts.unreadInbox.size() && i < kTrayMessageRows; ++i) {
            const auto& message = facts.unreadInbox[i];
            rows.push_back({.kind = TrayRowKind::button,
                            .title = unreadRowTitle(message),
                            .enabled = true,
                            .action = "open-message",
                            .stringTarget = message.id});
        }
    }
    rows.push_back(separator());
    if (!facts.profileNames.empty()) {
        TrayRow submenu{.kind = TrayRowKind::submenu, .enabled = true};
        // An index past the end counts as no active profile. All Accounts is then named and
        // ticked, and the lookups below stay within the list.
        const bool hasActive = facts.activeProfileIndex && *facts.activeProfileIndex < facts.profileNames.size();
        submenu.title = "Profile: " + (hasActive ? facts.profileNames[*facts.activeProfileIndex] : "All Accounts");
        // Exactly one toggle is on: this one without an active profile, else the one whose index
        // matches.
        submenu.children.push_back({.kind = TrayRowKind::toggle,
                                    .title = "All Accounts",
                                    .enabled = true,
                                    .action = "select-profile",
                                    .intTarget = 0,
                                    .toggledOn = !hasActive});
        // Targets are numbered as in profileMenuItems(), but without the limit of nine, because
        // these rows carry no accelerator.
        for (std::size_t i = 0; i < facts.profileNames.size(); ++i)
            submenu.children.push_back({.kind = TrayRowKind::toggle,
                                        .title = facts.profileNames[i],
                                        .enabled = true,
                                        .action = "select-profile",
                                        .intTarget = static_cast<std::int32_t>(i + 1),
                                        .toggledOn = hasActive && *facts.activeProfileIndex == i});
        rows.push_back(std::move(submenu));
        // Added only together with the submenu; otherwise two separators would meet when there are
        // no profiles.
        rows.push_back(separator());
    }
    rows.push_back({.kind = TrayRowKind::button,
                    .title = "Compose",
                    .enabled = facts.hasAccounts,
                    .action = "tray-compose"});
    // A running sync disables the row instead of removing it, so the menu keeps its shape.
    rows.push_back({.kind = TrayRowKind::button,
                    .title = "Sync Now",
                    .enabled = facts.hasAccounts && !facts.isSyncing,
                    .action = "sync-now"});
    if (facts.lastSyncedTime)
        rows.push_back({.kind = TrayRowKind::label, .title = "Synced " + *facts.lastSyncedTime, .enabled = false});
    rows.push_back({.kind = TrayRowKind::button,
                    .title = "Settings…",
                    .enabled = true,
                    .action = "tray-settings"});
    rows.push_back(separator());
    rows.push_back({.kind = TrayRowKind::button,
                    .title = "Check for Updates…",
                    .enabled = facts.canCheckForUpdates,
                    .action = "check-for-updates"});
    // Title, action name and key come from the command table, so the tray and the table agree.
    // front() needs Quit to have at least one accelerator there.
    const auto& quit = state::commandEntry(state::CommandID::quit);
    rows.push_back({.kind = TrayRowKind::button,
                    .title = std::string(quit.look.title),
                    .enabled = true,
                    .action = std::string(quit.name),
                    .shortcut = std::string(quit.accelerators.front())});
    return rows;
}

}  // namespace nalvo::app
