// Message links: "nalvo://message/" and the Message-ID, so a link works in any
// account that holds the message; the Gmail web address; opening a link.

#include "state/AppState.h"

#include "base/ASCIIText.h"
#include "base/Log.h"
#include "base/Sleep.h"
#include "gmail/URLEncoding.h"
#include "state/MessageLinkError.h"
#include "sync/SyncService.h"

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace nalvo::state {

namespace {

constexpr std::string_view kGmailWebHost = "mail.google.com";
constexpr std::size_t kMaxMessageIDBytes = 998;
// With a check about each 200 ms, ten seconds allow roughly 50 rounds before the link is tried
// with whatever accounts are there.
constexpr auto kAccountsWait = std::chrono::seconds(10);
constexpr auto kAccountsPoll = std::chrono::milliseconds(200);
// Limits how long the search list is watched for the message: at 150 ms a round, about 53 looks.
constexpr auto kResultsWait = std::chrono::seconds(8);
constexpr auto kResultsPoll = std::chrono::milliseconds(150);

// The URL path characters besides letters and digits.
constexpr std::string_view kPathAllowed = "!$&'()*+,-./:=@_~";
// Differs from the set above by the missing slash. A slash in a Message-ID has to be encoded, or
// messageIDFromLink could take one at either end for a separator and strip it.
constexpr std::string_view kLinkIDAllowed = "!$&'()*+,-.:=@_~";

bool isURL(const std::string& text) { return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr); }

// A Message-ID as it may go into a Gmail query: no white space, quotes,
// parentheses or control characters, valid UTF-8, 1 to 998 bytes.
bool looksLikeMessageID(std::string_view id) {
    if (id.empty() || id.size() > kMaxMessageIDBytes) return false;
    // Must come before the loop: stepping through characters with g_utf8_next_char relies on valid
    // UTF-8.
    if (!g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr)) return false;
    for (const char* p = id.data(); p < id.data() + id.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c) || g_unichar_iscntrl(c) || c == '"' || c == '\'' || c == '(' || c == ')') return false;
    }
    return true;
}

// Takes the angle brackets and blanks off both ends, in any number and mix: " <abc@host>" becomes
// "abc@host". Characters inside are left alone. Ids are compared and cached in this form.
std::string trimmedMessageID(std::string_view text) {
    const auto strip = [](char c) { return c == '<' || c == '>' || c == ' '; };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Finds the conversation that holds the message, or null. The account is compared as well, since a
// Gmail thread id says nothing outside its own mailbox. The pointer leads into the given list and
// is valid until that list changes.
const model::MailThread* threadHolding(const std::vector<model::MailThread>& threads, const model::MailMessage& m) {
    const auto found = std::ranges::find_if(threads, [&](const model::MailThread& thread) {
        return thread.gmailThreadId == m.gmailThreadId && thread.accountId == m.accountId;
    });
    return found == threads.end() ? nullptr : &*found;
}

// Sleeps on the scheduler's clock; false when the task was cancelled meanwhile.
Task<bool> pause(Duration delay) {
    try {
        co_await sleepFor(delay);
    } catch (const CancelledError&) {
        co_return false;
    }
    co_return true;
}

}  // namespace

// Returns the message's own Message-ID without brackets. The headers are fetched once and the id
// is then kept by message id; a failed or empty result is not kept, so the next call asks again.
Task<std::string> ReadingState::rfc822MessageID(model::MailMessage message) {
    if (auto cached = rfc822MessageIDs.get().find(message.id); cached != rfc822MessageIDs.get().end())
        co_return cached->second;
    const std::string token = co_await owner_.accountList().accessToken(message.accountId);
    const gmail::GmailComposeContext headers =
        co_await owner_.gmailClient().fetchComposeContext(message.gmailMessageId, false, token);
    const std::string id = trimmedMessageID(headers.messageID.value_or(""));
    if (id.empty()) throw MessageLinkError::noMessageID();
    rfc822MessageIDs.modify([&](auto& ids) { ids[message.id] = id; });
    co_return id;
}

// Builds a link that names the Message-ID and no account. Throws if the message has no id or the
// link is not a valid URL.
Task<std::string> ReadingState::messageLink(model::MailMessage message) {
    const std::string id = co_await rfc822MessageID(std::move(message));
    std::string link = std::string(kMessageLinkPrefix) + gmail::percentEncode(id, kLinkIDAllowed);
    if (!isURL(link)) throw MessageLinkError::noLink();
    co_return link;
}

// Built from what is known locally, without a request. The account's address in the path tells
// Gmail which signed-in account to use. Empty if the account is gone or the result is not a valid
// URL.
std::optional<std::string> ReadingState::gmailWebURL(const model::MailMessage& message) const {
    const auto account = owner_.accountList().accountWithID(message.accountId);
    if (!account) return std::nullopt;
    std::string url = "https://" + std::string(kGmailWebHost) + "/mail/u/" +
                      gmail::percentEncode(account->email, kPathAllowed) + "/#all/" + message.gmailMessageId;
    if (!isURL(url)) return std::nullopt;
    return url;
}

std::optional<std::string> ReadingState::messageIDFromLink(std::string_view url) {
    const auto colon = url.find(':');
    // The part is copied to a string because the GLib comparison needs a terminating zero, which a
    // view does not have.
    if (colon == std::string_view::npos || g_ascii_strcasecmp(std::string(url.substr(0, colon)).c_str(), "nalvo") != 0)
        return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const auto hostEnd = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, hostEnd);
    if (g_ascii_strcasecmp(std::string(host).c_str(), "message") != 0) return std::nullopt;
    // A link that ends with the host has no path; the empty id is then turned down below.
    std::string_view path = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    path = path.substr(0, path.find_first_of("?#"));
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Decoded once: a second pass would turn an encoded "%" of the id into another
    // character.
    auto id = percentDecode(path);
    // Checked after decoding, so an encoded quote or space is caught as well.
    if (!id || !looksLikeMessageID(*id)) return std::nullopt;
    return id;
}

// True means the link was understood and its opening has begun, not that the message was found.
// The rest runs as its own task and reports through the status line.
bool ReadingState::openMessageLinkURL(std::string_view url) {
    auto id = messageIDFromLink(url);
    if (!id) {
        log::notice(owner_.logCategory, "ignored a message link that names no usable Message-ID");
        return false;
    }
    if (owner_.hooks_.activateApplication) owner_.hooks_.activateApplication();
    spawn(owner_.scheduler(), openMessageLink(std::move(*id)));
    return true;
}

// Waits for the accounts, searches them all for the id, and selects the conversation in an inbox
// if it is listed there, otherwise in the search results.
Task<void> ReadingState::openMessageLink(std::string messageID) {
    // Checked here too, because the id goes between quotes in the query: a quote inside it would
    // end the term early.
    if (!looksLikeMessageID(messageID)) co_return;
    const auto start = owner_.scheduler_->clock().now();
    // When a link starts the app, the accounts may not be loaded yet, and a search without them
    // would find nothing.
    while (!owner_.accountList().hasLoadedAccounts.get() && owner_.scheduler_->clock().now() - start < kAccountsWait) {
        if (!co_await pause(kAccountsPoll)) co_return;
    }

    // Quoted, so the id stays one search term.
    const std::string query = "rfc822msgid:\"" + messageID + "\" in:anywhere";
    std::vector<model::MailMessage> found;
    std::exception_ptr failure;
    try {
        found = co_await owner_.syncService().searchMessages(owner_.accountList().accounts.get(), query);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, "Could not open the link");
        co_return;
    }
    if (found.empty()) {
        owner_.statusLine().showErrorMessage("This message is not in any of your accounts.");
        co_return;
    }
    // A copy of the first match; further matches, such as the same mail in a second account, are
    // not used.
    const model::MailMessage m = found.front();

    // Remembered only when the message's own header names this id: a search match
    // alone is no proof.
    try {
        const std::string token = co_await owner_.accountList().accessToken(m.accountId);
        const auto headers = co_await owner_.gmailClient().fetchComposeContext(m.gmailMessageId, false, token);
        // Both sides are without brackets here, so equal ids compare equal.
        if (trimmedMessageID(headers.messageID.value_or("")) == messageID)
            rfc822MessageIDs.modify([&](auto& ids) { ids[m.id] = messageID; });
    } catch (const CancelledError&) {
        co_return;
    } catch (...) {
        // Only the cache misses out; the message is still shown.
    }

    // Preferred for a message in the inbox, as it then appears among its neighbours. If the
    // account is gone or the list does not hold the conversation, the search below takes over.
    if (std::ranges::find(m.labelIds, "INBOX") != m.labelIds.end()) {
        if (const auto account = owner_.accountList().accountWithID(m.accountId)) {
            // The mailbox must be one that shows the account: the unified inbox if the account is
            // part of it, else the account's own.
            owner_.mailboxList().selectMailbox(account->includeInUnifiedInbox
                                                   ? model::MailboxSelection(model::MailboxSelection::Kind::allInboxes)
                                                   : model::MailboxSelection::account(account->id));
            if (const auto* thread = threadHolding(owner_.mailboxList().threads.get(), m)) {
                // The conversation's first message is selected, which need not be the one the link
                // names.
                selectLinkedMessage(thread->messages.front().id);
                co_return;
            }
        }
    }

    owner_.search().beginSearch();
    owner_.search().updateSearchQuery(query);
    const auto searchStart = owner_.scheduler_->clock().now();
    // Results arrive while this task is paused, so the list is looked at again after each pause.
    // If the time runs out, the search stays open with its query and no error is shown.
    while (owner_.scheduler_->clock().now() - searchStart < kResultsWait) {
        if (const auto* thread = threadHolding(owner_.search().searchThreads.get(), m)) {
            selectLinkedMessage(thread->messages.front().id);
            co_return;
        }
        if (!co_await pause(kResultsPoll)) co_return;
    }
}

// Makes this message the whole selection. The last selected message and the anchor are set with
// it, so that a later range selection starts here and not at an old row.
void ReadingState::selectLinkedMessage(const UUID& messageID) {
    owner_.mailboxList().selectedMessageIDs.set({messageID});
    owner_.mailboxList().lastSelectedMessageID.set(messageID);
    owner_.mailboxList().selectionAnchorMessageID.set(messageID);
    if (owner_.mailboxList().mailColumnFocus.get() != MailColumnFocus::messageList)
        owner_.mailboxList().mailColumnFocus.set(MailColumnFocus::messageList);
    // Set before the token is raised, so whatever reacts to the raise already finds it false and
    // the selection made above is left alone.
    owner_.mailboxList().messageListFocusShouldSelectRow.set(false);
    owner_.mailboxList().messageListFocusToken.raise();
    spawn(owner_.scheduler(), loadThread(messageID));
}

// Does nothing if no clipboard hook is set.
void ReadingState::copyLinkToClipboard(const std::string& url, const std::string& title) {
    if (owner_.hooks_.writeLinkToClipboard) owner_.hooks_.writeLinkToClipboard(messageLinkPayloads(url, title));
}

Task<void> ComposeState::copyMessageLink(model::MailMessage message) {
    std::optional<std::string> link;
    std::exception_ptr failure;
    try {
        link = co_await owner_.reading().messageLink(message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, "Could not copy the link");
        co_return;
    }
    // The link has a value here, since each failure to obtain it has returned above.
    owner_.reading().copyLinkToClipboard(*link, message.subject);
    owner_.statusLine().showStatus("Nalvo link copied");
}

void ComposeState::copyGmailLink(const model::MailMessage& message) {
    const auto url = owner_.reading().gmailWebURL(message);
    // Without a web address the clipboard keeps what it had and no status claims a copy.
    if (!url) return;
    owner_.reading().copyLinkToClipboard(*url, message.subject);
    owner_.statusLine().showStatus("Gmail link copied");
}

}  // namespace nalvo::state
