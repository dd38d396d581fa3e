/*
 * Produces the wording of the message list: row countdowns and counts, tooltips, the Trash
 * address, and the content of the empty pane, plus the timing curve of the sync line. The
 * functions keep no state and work from their arguments alone, so the current time has to be
 * passed in. The empty pane is the largest part: emptyStateContent ranks the possible reasons for
 * emptiness, with isInboxLikeMailbox deciding when inbox wording may apply.
 */
#include "viewrules/list/ListTexts.h"

#include "model/TextUtilities.h"

#include <chrono>
#include <cmath>

namespace nalvo::list {

// Rounding up keeps the count at 1 until the send time itself: 4.2 s left reads 5, 0.3 s reads 1,
// and 0 appears only once `sendAt` is reached or past. A time already past never gives a negative
// number.
std::string sendCountdownText(Instant sendAt, Instant now) {
    const double remaining = std::chrono::duration<double>(sendAt - now).count();
    const double ceiling = std::ceil(remaining);
    const long long seconds = ceiling < 1 ? 0 : static_cast<long long>(ceiling);
    return "Sending in " + std::to_string(seconds) + " s";
}

// A pending send outranks a snooze. In the snoozed mailbox, a row without a wake time falls back
// to the date.
RowTrailing rowTrailing(bool hasPendingSend, bool mailboxIsSnoozed, bool hasSnoozeWake) {
    if (hasPendingSend) return RowTrailing::sendCountdown;
    if (mailboxIsSnoozed && hasSnoozeWake) return RowTrailing::snoozeReturn;
    return RowTrailing::date;
}

std::optional<std::string> messageCountText(std::size_t count) {
    if (count < 2) return std::nullopt;
    return std::to_string(count);
}

std::string filterSummaryText(const std::vector<std::string>& activeFilterTitles) {
    if (activeFilterTitles.empty()) return "Filter";
    std::string text = "Filter: ";
    for (std::size_t i = 0; i < activeFilterTitles.size(); ++i) {
        if (i > 0) text += ", ";
        text += activeFilterTitles[i];
    }
    return text;
}

// The count is signed; zero and negative values both give the bare title.
std::string categoryHelpText(std::string_view title, std::int64_t count) {
    if (count < 1) return std::string(title);
    return std::string(title) + ", " + std::to_string(count) + " unread";
}

namespace {

// The characters a URL path keeps as they are.
bool isPathAllowed(unsigned char c) {
    // Explicit ranges keep the answer independent of the locale. Characters such as '%', '?', '#'
    // and the space end up in the default case below and are escaped, since they would otherwise
    // change how the URL is read.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case '-':
    case '.': case '/': case ':': case ';': case '=': case '@': case '_': case '~':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<std::string> trashWebURL(std::string_view email) {
    // Text that is not UTF-8 cannot be encoded and makes no valid address.
    if (!model::isValidUTF8(email)) return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : email) {
        // Plain char may be signed; without the cast, a byte from 0x80 up could give a negative
        // index into `hex`.
        const auto c = static_cast<unsigned char>(ch);
        if (isPathAllowed(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        }
    }
    return "https://mail.google.com/mail/u/" + encoded + "/#trash";
}

// True only when nothing but the mailbox itself explains the emptiness: no search, no filter, and
// at least one account. emptyStateContent relies on this to keep inbox wording out of the other
// cases.
bool isInboxLikeMailbox(const EmptyStateInputs& inputs) {
    using Kind = model::MailboxSelection::Kind;
    const auto kind = inputs.mailbox.kind();
    return !inputs.searching && inputs.hasAccounts && inputs.activeFilterTitles.empty() &&
           (kind == Kind::account || kind == Kind::allInboxes || kind == Kind::unread);
}

// Title, symbol and description are chosen by separate chains that share their first ranks: no
// accounts, then search, then filters, then an unfinished first sync. A new case has to be placed
// at the same rank in each chain, or the pane would mix the texts of two states.
EmptyStateContent emptyStateContent(const EmptyStateInputs& inputs) {
    using Kind = model::MailboxSelection::Kind;
    // A query of blanks counts as empty and gets the search prompt; the trimmed text is also what
    // the descriptions quote.
    const std::string query(model::trimWhitespace(inputs.searchQuery));
    const bool filtered = !inputs.activeFilterTitles.empty();
    const bool inboxLike = isInboxLikeMailbox(inputs);
    // Tested before the caught-up texts, because an inbox that has not finished syncing cannot be
    // called empty.
    const bool unsynced = inboxLike && inputs.notSyncedYet;
    const auto label = inputs.mailbox.systemLabelId();
    const auto kind = inputs.mailbox.kind();
    EmptyStateContent content;

    // The unread mailbox is inbox-like too, so it must be tested before `inboxLike`, or it would
    // read "All caught up". A selected category comes before both.
    if (!inputs.hasAccounts) content.title = "No accounts";
    else if (inputs.searching && query.empty()) content.title = "Search mail";
    else if (inputs.searching) content.title = "No results";
    else if (filtered) content.title = "No matching mail";
    else if (unsynced) content.title = "Not synced yet";
    else if (kind == Kind::snoozed) content.title = "Nothing snoozed";
    else if (inputs.nonPrimaryCategoryTitle) content.title = "No " + model::lowercased(*inputs.nonPrimaryCategoryTitle) + " mail";
    else if (kind == Kind::unread) content.title = "No unread mail";
    else if (inboxLike) content.title = "All caught up";
    else if (label == "DRAFT") content.title = "No drafts";
    else if (label == "SENT") content.title = "No sent messages";
    else if (label == "TRASH") content.title = "No messages in Trash";
    else if (label == "STARRED") content.title = "No starred messages";
    else content.title = "No messages";

    if (!inputs.hasAccounts) content.symbol = "person.crop.circle.badge.plus";
    else if (inputs.searching && query.empty()) content.symbol = "magnifyingglass";
    else if (inputs.searching) content.symbol = "text.magnifyingglass";
    else if (filtered) content.symbol = "line.3.horizontal.decrease.circle";
    else if (unsynced) content.symbol = "exclamationmark.triangle";
    else if (inboxLike) content.symbol = "checkmark.circle";
    else if (label == "DRAFT") content.symbol = "doc.text";
    else if (label == "SENT") content.symbol = "paperplane";
    else if (label == "TRASH") content.symbol = "trash";
    else if (label == "STARRED") content.symbol = "star";
    else content.symbol = "tray";

    // Only the description tells a running remote search from a finished one; title and symbol are
    // the same for both.
    if (!inputs.hasAccounts) {
        content.description = "Add a Google account in Settings.";
    } else if (inputs.searching && query.empty()) {
        content.description = "Type to search mail across all accounts.";
    } else if (inputs.searching && inputs.remoteSearchRunning) {
        content.description = "Searching Gmail for \u201C" + query + "\u201D\u2026";
    } else if (inputs.searching) {
        content.description = "No results for \u201C" + query + "\u201D.";
    } else if (filtered) {
        std::string names;
        for (std::size_t i = 0; i < inputs.activeFilterTitles.size(); ++i) {
            if (i > 0) names += ", ";
            names += inputs.activeFilterTitles[i];
        }
        content.description = "Nothing on this computer matches " + names + " in this mailbox.";
    } else if (unsynced) {
        content.description = "The mail could not be loaded from Gmail yet. It is tried again at the next sync.";
    } else if (kind == Kind::unread) {
        content.description = "Everything here has been read.";
    } else if (inboxLike) {
        content.description = "Your inbox is empty. New mail shows up here.";
    } else {
        content.description = "Nothing here yet. Refresh to load it from Gmail.";
    }

    // The filter test does not look at `searching`, so a search with active filters offers to
    // clear them as well.
    if (!inputs.hasAccounts) content.action = EmptyStateAction::openSettings;
    else if (filtered) content.action = EmptyStateAction::clearFilters;
    return content;
}

std::string emptyStateActionTitle(EmptyStateAction action) {
    switch (action) {
    case EmptyStateAction::openSettings: return "Open Settings";
    case EmptyStateAction::clearFilters: return "Clear Filters";
    case EmptyStateAction::none: break;
    }
    return {};
}

// The two halves of the curve meet at 0.5: 0.275 s gives -0.3125 and 0.55 s gives 0.3. Near the
// end of the period the value approaches 1.0, then starts again at -0.4.
double syncLinePhase(double seconds) {
    constexpr double period = 1.1;
    double t = std::fmod(seconds, period) / period;
    // fmod keeps the sign of its first argument, so a negative time is moved up into the period:
    // -0.275 s becomes 0.75.
    if (t < 0) t += 1;
    // Ease in and out (cubic).
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    return -0.4 + 1.4 * eased;
}

}  // namespace nalvo::list
