#include "sync/SyncService.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/TaskGroup.h"
#include "gmail/GmailAPIError.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/URLEncoding.h"
#include "model/MailLabel.h"
#include "model/StableMessageID.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace nalvo::sync {

namespace {

using gmail::GmailAPIClient;
using gmail::GmailMessageMetadata;
using gmail::GmailMessageRef;
using model::MailAccount;
using model::MailMessage;

constexpr std::string_view kCategory = "sync";
constexpr std::string_view kInbox = "INBOX";

// The headers a conversation view needs; no "Reply-To".

// Wall time of the scheduler's clock (a fake clock in tests), cut to the milliseconds the
// store keeps, so the returned lastSyncAt equals the stored one. Clocks are thread-safe;
// take the clock on the scheduler thread.
Instant syncTime(const Clock& clock) {
    const auto wall = clock.wallNow();
    return Instant::fromUnixMilliseconds(
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count());
}

// Accounts are named in log lines by the start of their UUID text.
std::string accountTag(const UUID& id) { return id.text().substr(0, 8); }

bool isNotFound(const gmail::GmailAPIError& error) {
    return error.kind() == gmail::GmailAPIError::Kind::httpError && error.status() == 404;
}

MailAccount withLastSync(MailAccount account, Instant time) {
    account.lastSyncAt = time;
    return account;
}

// Writes the messages in arrival order, one page per transaction (a transaction costs
// far more than a record), and returns the records. A write failure is thrown at once;
// earlier pages stay. Stops between pages when the task is cancelled (the caller then
// throws CancelledError).
std::vector<MailMessage> writeMessages(const store::MessageStore& messages, const UUID& accountID,
                                       const std::vector<GmailMessageMetadata>& fetched, Instant fetchedAt,
                                       const std::stop_token& stop) {
    std::vector<MailMessage> written;
    written.reserve(fetched.size());
    for (std::size_t start = 0; start < fetched.size(); start += SyncService::kPageSize) {
        if (stop.stop_requested()) break;
        const std::size_t end = std::min(fetched.size(), start + SyncService::kPageSize);
        std::vector<MailMessage> page;
        page.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            page.push_back(SyncService::messageFromMetadata(fetched[i], accountID, fetchedAt));
        // Headers alone do not tell attachments: what a fetched body told is kept (a
        // message never changes its parts).
        std::vector<std::string> untold;
        for (std::size_t i = start; i < end; ++i)
            if (!fetched[i].listsParts) untold.push_back(fetched[i].gmailMessageId);
        const auto withAttachments = messages.gmailIdsWithAttachments(accountID, untold);
        for (std::size_t i = start; i < end; ++i)
            if (!fetched[i].listsParts && withAttachments.contains(fetched[i].gmailMessageId))
                page[i - start].hasAttachments = true;
        messages.upsertMessages(page);
        written.insert(written.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    // The written messages enter the search index at once rather than wait in its queue.
    if (!written.empty()) messages.flushSearchIndex();
    return written;
}

std::unordered_set<std::string> gmailIdsOf(const std::vector<MailMessage>& messages) {
    std::unordered_set<std::string> ids;
    ids.reserve(messages.size());
    for (const MailMessage& message : messages) ids.insert(message.gmailMessageId);
    return ids;
}

// Label identifiers and query of a mailbox word.
struct MailboxListing {
    std::vector<std::string> labelIds;
    std::optional<std::string> query;
    bool isArchive = false;
};

MailboxListing listingFor(const std::string& labelId) {
    if (labelId == SyncService::kArchiveMailbox) return {{}, std::string(SyncService::kArchiveQuery), true};
    return {{labelId}, std::nullopt, false};
}

MailboxListing inboxListing() {
    MailboxListing listing;
    listing.labelIds.emplace_back(kInbox);
    return listing;
}

// The whole message in place of its metadata, for the parts that tell its attachments;
// none when Gmail no longer has it (404).
Task<std::optional<GmailMessageMetadata>> fetchWithParts(GmailAPIClient client, std::string messageId,
                                                         std::string accessToken) {
    const Clock& clock = currentScheduler().clock();
    std::optional<gmail::GmailMessageDTO> message;
    try {
        message = co_await client.fetchMessage(std::move(messageId), "full", std::move(accessToken));
    } catch (const gmail::GmailAPIError& error) {
        if (!isNotFound(error)) throw;
    }
    if (!message) co_return std::nullopt;
    co_return GmailMessageMetadata::fromMessage(*message, syncTime(clock));
}

// Whether the parts of a message have to be fetched to tell its attachments: the metadata
// answer did not, and no earlier sync stored the message (what it learnt is kept).
bool needsParts(const GmailMessageMetadata& metadata, const KnownMessages& known) {
    return metadata.attachmentsUntold && !(known && known->contains(metadata.gmailMessageId));
}

// One metadata request, and for a new message whose attachments it leaves open, one for
// its parts in the same slot of the window; a message gone from Gmail (404) yields nothing.
Task<std::optional<GmailMessageMetadata>> fetchOneMetadata(GmailAPIClient client, std::string messageId,
                                                           std::string accessToken, KnownMessages known) {
    const Clock& clock = currentScheduler().clock();
    std::optional<gmail::GmailMessageDTO> message;
    try {
        message = co_await client.fetchMessageMetadata(messageId, accessToken);
    } catch (const gmail::GmailAPIError& error) {
        if (!isNotFound(error)) throw;
    }
    if (!message) co_return std::nullopt;
    GmailMessageMetadata metadata = GmailMessageMetadata::fromMessage(*message, syncTime(clock));
    if (!needsParts(metadata, known)) co_return metadata;
    co_return co_await fetchWithParts(std::move(client), std::move(messageId), std::move(accessToken));
}

// The Gmail ids of the account's stored messages, for needsParts.
Task<KnownMessages> knownMessages(const store::MessageStore& messages, UUID accountID) {
    std::unordered_set<std::string> ids = co_await background([&] { return messages.gmailMessageIds(accountID); });
    co_return std::make_shared<const std::unordered_set<std::string>>(std::move(ids));
}

// Pages of a mailbox as one stream. The listing of a page is a chain (each answer names the
// next page), but nothing else has to wait for it: the next page is listed while the current
// one is fetched, and the metadata window of 8 requests runs on across page ends. Listing
// stops after `maxPages` pages or `referenceLimit` references (pages shrink to fit it), at
// the end of the mailbox or at an empty page.
//
// Written: each page is written (one transaction) while later pages are fetched, in listing
// order, each in metadata arrival order; pages written before a failure stay. Collected
// (the inbox head): nothing is written, the metadata of all pages is returned in arrival
// order, and a failure leaves nothing behind unless `keepCollectedOnFailure` asks to write
// what had arrived (a cancellation never writes).
//
// The token returned is that of the next page when listing stopped at a limit; for written
// pages also that of an empty page's answer. A failure cancels what is in flight and is
// thrown.
struct StreamOptions {
    std::optional<std::string> pageToken;  // none: the mailbox's first page
    std::size_t maxPages = std::numeric_limits<std::size_t>::max();
    std::size_t referenceLimit = std::numeric_limits<std::size_t>::max();
    bool collect = false;
    bool keepCollectedOnFailure = false;
};

struct StreamResult {
    std::optional<std::string> nextPageToken;
    std::vector<GmailMessageMetadata> collected;
};

struct StreamEvent {
    enum class Kind { listed, fetched, written };
    Kind kind = Kind::listed;
    std::size_t page = 0;
    gmail::GmailMessagePage listed;
    std::optional<GmailMessageMetadata> metadata;
};

Task<StreamEvent> listStreamPage(SyncService self, UUID accountID, MailboxListing listing,
                                 std::optional<std::string> pageToken, int pageSize, std::size_t page,
                                 std::shared_ptr<std::string> accessToken) {
    // Asked again for later pages: a long stream outlives one access token.
    if (page > 0) *accessToken = co_await self.tokenSource(accountID);
    StreamEvent event;
    event.page = page;
    event.listed = co_await self.gmail.listMessages(listing.labelIds, listing.query, pageSize, std::move(pageToken),
                                                    *accessToken);
    co_return event;
}

Task<StreamEvent> fetchStreamMessage(GmailAPIClient client, std::string messageId, std::string accessToken,
                                     KnownMessages known, std::size_t page) {
    StreamEvent event;
    event.kind = StreamEvent::Kind::fetched;
    event.page = page;
    event.metadata =
        co_await fetchOneMetadata(std::move(client), std::move(messageId), std::move(accessToken), std::move(known));
    co_return event;
}

Task<StreamEvent> writeStreamPage(store::MessageStore messages, UUID accountID,
                                  std::vector<GmailMessageMetadata> fetched, Instant fetchedAt, std::size_t page) {
    co_await background(
        [&](std::stop_token stop) { writeMessages(messages, accountID, fetched, fetchedAt, stop); });
    StreamEvent event;
    event.kind = StreamEvent::Kind::written;
    event.page = page;
    co_return event;
}

Task<StreamResult> streamPages(SyncService self, UUID accountID, MailboxListing listing, StreamOptions options,
                               std::string accessToken) {
    const Clock& clock = currentScheduler().clock();
    struct Page {
        std::vector<GmailMessageRef> references;
        std::size_t started = 0;
        std::size_t finished = 0;
        std::vector<GmailMessageMetadata> fetched;
    };
    std::vector<Page> pages;
    StreamResult result;
    const KnownMessages known = co_await knownMessages(self.messageStore, accountID);
    std::optional<std::string> nextToken = std::move(options.pageToken);
    bool firstListing = true;
    std::size_t listedReferences = 0;
    auto token = std::make_shared<std::string>(std::move(accessToken));
    bool listingInFlight = false;
    bool writing = false;
    bool ended = false;  // no further page is listed
    std::size_t inFlight = 0;
    std::size_t firstUnstarted = 0;  // pages before it have started every fetch
    std::size_t nextToWrite = 0;

    TaskGroup<StreamEvent> group;
    const auto startWork = [&] {
        while (firstUnstarted < pages.size() && pages[firstUnstarted].started == pages[firstUnstarted].references.size())
            ++firstUnstarted;
        // One page listed ahead of the fetches keeps the window full across the page end.
        if (!listingInFlight && !ended && pages.size() - firstUnstarted <= 1) {
            if ((!nextToken && !firstListing) || pages.size() >= options.maxPages ||
                listedReferences >= options.referenceLimit) {
                ended = true;
            } else {
                const auto pageSize = std::min(SyncService::kPageSize, options.referenceLimit - listedReferences);
                group.add(listStreamPage(self, accountID, listing, std::move(nextToken), static_cast<int>(pageSize),
                                         pages.size(), token));
                nextToken.reset();
                firstListing = false;
                listingInFlight = true;
            }
        }
        for (std::size_t index = firstUnstarted;
             index < pages.size() && inFlight < SyncService::kMaxMetadataRequestsInFlight; ++index) {
            Page& page = pages[index];
            while (page.started < page.references.size() && inFlight < SyncService::kMaxMetadataRequestsInFlight) {
                group.add(fetchStreamMessage(self.gmail, page.references[page.started].id, *token, known, index));
                ++page.started;
                ++inFlight;
            }
        }
        if (!options.collect && !writing && nextToWrite < pages.size() &&
            pages[nextToWrite].finished == pages[nextToWrite].references.size()) {
            group.add(writeStreamPage(self.messageStore, accountID, std::move(pages[nextToWrite].fetched),
                                      syncTime(clock), nextToWrite));
            pages[nextToWrite].references = {};
            pages[nextToWrite].started = pages[nextToWrite].finished = 0;
            ++nextToWrite;
            writing = true;
        }
    };

    std::exception_ptr failure;
    try {
        startWork();
        while (std::optional<StreamEvent> event = co_await group.next()) {
            switch (event->kind) {
            case StreamEvent::Kind::listed: {
                listingInFlight = false;
                const bool empty = event->listed.messages.empty();
                nextToken = std::move(event->listed.nextPageToken);
                listedReferences += event->listed.messages.size();
                pages.push_back(Page{std::move(event->listed.messages)});
                if (empty) {
                    ended = true;
                    if (options.collect) nextToken.reset();
                }
                break;
            }
            case StreamEvent::Kind::fetched:
                --inFlight;
                ++pages[event->page].finished;
                if (event->metadata) {
                    auto& into = options.collect ? result.collected : pages[event->page].fetched;
                    into.push_back(std::move(*event->metadata));
                }
                break;
            case StreamEvent::Kind::written:
                writing = false;
                break;
            }
            startWork();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await group.cancelAndWait();
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
        }
        if (options.collect && options.keepCollectedOnFailure && !cancelled && !result.collected.empty()) {
            const std::vector<GmailMessageMetadata>& fetched = result.collected;
            const Instant fetchedAt = syncTime(clock);
            co_await background([&](std::stop_token stop) {
                writeMessages(self.messageStore, accountID, fetched, fetchedAt, stop);
            });
        }
        std::rethrow_exception(failure);
    }
    result.nextPageToken = std::move(nextToken);
    co_return result;
}

// Inbox -------------------------------------------------------------------------------------

Task<MailboxSyncResult> runSyncInbox(SyncService self, MailAccount account) {
    const UUID accountID = account.id;
    const std::optional<store::InboxSyncState> state =
        co_await background([&] { return self.accountStore.inboxSyncState(accountID); });
    if (state) {
        std::optional<MailboxSyncResult> result =
            co_await self.syncInboxHistory(account, state->historyID, state->pageToken);
        if (result) co_return std::move(*result);
    }
    log::notice(kCategory, "inbox " + accountTag(accountID) + ": full sync");
    co_return co_await self.fullSyncInbox(std::move(account));
}

Task<std::optional<MailboxSyncResult>> runSyncInboxHistory(SyncService self, MailAccount account,
                                                           std::string historyID,
                                                           std::optional<std::string> pageToken) {
    const Clock& clock = currentScheduler().clock();
    const UUID accountID = account.id;
    const std::string accessToken = co_await self.tokenSource(accountID);

    std::optional<gmail::GmailHistoryChanges> changes;
    try {
        changes = co_await self.gmail.listHistory(historyID, accessToken);
    } catch (const gmail::GmailAPIError& error) {
        if (!isNotFound(error)) throw;
    } catch (const gmail::GmailHistoryIncomplete&) {
        log::notice(kCategory, "inbox " + accountTag(accountID) + ": history incomplete");
    }
    // Gmail no longer keeps history that old, or not all of it could be read.
    if (!changes) co_return std::nullopt;

    std::unordered_set<std::string> deleted;
    std::unordered_map<std::string, GmailMessageRef> changed;
    std::unordered_set<std::string> inInbox;
    for (const gmail::GmailHistoryRecord& record : changes->history) {
        if (record.messagesDeleted) {
            for (const auto& change : *record.messagesDeleted) {
                deleted.insert(change.message.id);
                changed.erase(change.message.id);
            }
        }
        for (const auto* list : {&record.messagesAdded, &record.labelsAdded, &record.labelsRemoved}) {
            if (!*list) continue;
            for (const auto& change : **list) {
                const gmail::GmailHistoryMessage& message = change.message;
                if (deleted.contains(message.id)) continue;
                changed.insert_or_assign(message.id, GmailMessageRef{message.id, message.threadId});
                if (message.labelIds && std::ranges::find(*message.labelIds, kInbox) != message.labelIds->end())
                    inInbox.insert(message.id);
            }
        }
    }

    const KnownMessages cached = co_await knownMessages(self.messageStore, accountID);
    std::vector<GmailMessageRef> toFetch;
    for (const auto& [id, reference] : changed) {
        if (cached->contains(id) || inInbox.contains(id)) toFetch.push_back(reference);
    }
    if (toFetch.size() > SyncService::kHistoryRefreshLimit) co_return std::nullopt;

    log::notice(kCategory, "inbox " + accountTag(accountID) + ": history sync, " + std::to_string(toFetch.size()) +
                               " changed, " + std::to_string(deleted.size()) + " deleted");

    if (!toFetch.empty() || !deleted.empty()) co_await self.syncLabels(account, accessToken);
    const std::vector<GmailMessageMetadata> fetched = co_await self.fetchMessageMetadata(accessToken, toFetch, cached);

    const Instant fetchedAt = syncTime(clock);
    Instant finishedAt;
    co_await background([&](std::stop_token stop) {
        const std::vector<MailMessage> written = writeMessages(self.messageStore, accountID, fetched, fetchedAt, stop);
        if (stop.stop_requested()) return;
        // A changed message that Gmail no longer has is gone.
        const std::unordered_set<std::string> fetchedIds = gmailIdsOf(written);
        for (const GmailMessageRef& reference : toFetch) {
            if (!fetchedIds.contains(reference.id)) deleted.insert(reference.id);
        }
        for (const std::string& id : deleted) {
            if (stop.stop_requested()) return;
            self.messageStore.deleteMessage(accountID, id);
        }
        // Saved only now: an interrupted sync replays the same history next time.
        self.accountStore.saveInboxSyncState(changes->historyId, pageToken, accountID);
        finishedAt = syncTime(clock);
        self.accountStore.updateLastSync(accountID, finishedAt);
    });
    co_return MailboxSyncResult{withLastSync(std::move(account), finishedAt), std::move(pageToken)};
}

Task<MailboxSyncResult> runFullSyncInbox(SyncService self, MailAccount account) {
    const Clock& clock = currentScheduler().clock();
    const UUID accountID = account.id;
    std::string accessToken = co_await self.tokenSource(accountID);
    // Taken before the listing, so changes made meanwhile are replayed by the next history sync.
    const gmail::GmailProfile profile = co_await self.gmail.fetchProfile(accessToken);

    accessToken = co_await self.tokenSource(accountID);
    co_await self.syncLabels(account, accessToken);

    // The second head page is listed while the first one's metadata is fetched; nothing is
    // written until all of it arrived. A fetch that fails keeps what had arrived, so a
    // first sync that fails does not leave an empty inbox behind; no inbox link is
    // pruned and no sync position is saved then, so the next sync is a full one again.
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    StreamOptions headOptions{
        .referenceLimit = SyncService::kInboxHeadLimit, .collect = true, .keepCollectedOnFailure = true};
    StreamResult head = co_await streamPages(self, accountID, inboxListing(), std::move(headOptions), accessToken);
    const std::vector<GmailMessageMetadata>& fetched = head.collected;

    const Instant fetchedAt = syncTime(clock);
    Instant finishedAt;
    co_await background([&](std::stop_token stop) {
        const std::vector<MailMessage> written = writeMessages(self.messageStore, accountID, fetched, fetchedAt, stop);
        if (stop.stop_requested()) return;
        // Older inbox messages only leave the inbox locally; nothing is deleted here.
        self.messageStore.pruneLabelMembership(accountID, kInbox, gmailIdsOf(written));
        finishedAt = syncTime(clock);
        self.accountStore.updateLastSync(accountID, finishedAt);
        // Last: until it is written, the next sync is a full sync again.
        self.accountStore.saveInboxSyncState(profile.historyId, head.nextPageToken, accountID);
    });
    co_return MailboxSyncResult{withLastSync(std::move(account), finishedAt), std::move(head.nextPageToken)};
}

Task<void> runSyncLabels(SyncService self, MailAccount account, std::string accessToken) {
    const std::vector<gmail::GmailLabelDTO> listed = co_await self.gmail.listLabels(std::move(accessToken));
    std::vector<model::MailLabel> labels;
    labels.reserve(listed.size());
    for (const gmail::GmailLabelDTO& label : listed) {
        labels.push_back(model::MailLabel{
            .id = UUID::random(),
            .accountId = account.id,
            .gmailLabelId = label.id,
            .name = label.name,
            .type = label.type,
            .colorBackground = label.color ? label.color->backgroundColor : std::nullopt,
            .colorText = label.color ? label.color->textColor : std::nullopt,
            .labelListVisibility = label.labelListVisibility,
            .messageListVisibility = label.messageListVisibility,
        });
    }
    co_await background([&] { self.messageStore.replaceLabels(labels, account.id); });
}

Task<std::vector<GmailMessageMetadata>> runFetchMessageMetadata(SyncService self, std::string accessToken,
                                                                std::vector<GmailMessageRef> references,
                                                                KnownMessages known) {
    std::vector<GmailMessageMetadata> result;
    if (references.empty()) co_return result;
    result.reserve(references.size());

    // A sliding window: a new request starts only when one has finished.
    TaskGroup<std::optional<GmailMessageMetadata>> group;
    std::size_t nextIndex = 0;
    const auto startNext = [&] {
        group.add(fetchOneMetadata(self.gmail, references[nextIndex].id, accessToken, known));
        ++nextIndex;
    };
    while (nextIndex < references.size() && nextIndex < SyncService::kMaxMetadataRequestsInFlight) startNext();

    std::exception_ptr failure;
    try {
        while (std::optional<std::optional<GmailMessageMetadata>> finished = co_await group.next()) {
            if (*finished) result.push_back(std::move(**finished));
            if (nextIndex < references.size()) startNext();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await group.cancelAndWait();
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Conversations, pages, search -------------------------------------------------------------

// Fetches the parts of the messages that need them (needsParts), at most 8 at once, and
// puts what they tell in place of their metadata; a message gone meanwhile keeps it.
Task<void> addParts(GmailAPIClient client, std::string accessToken, std::vector<GmailMessageMetadata>& fetched,
                    KnownMessages known) {
    std::vector<std::size_t> wanted;
    for (std::size_t i = 0; i < fetched.size(); ++i)
        if (needsParts(fetched[i], known)) wanted.push_back(i);
    if (wanted.empty()) co_return;
    struct Told {
        std::size_t index;
        std::optional<GmailMessageMetadata> metadata;
    };
    const auto fetchOne = [](GmailAPIClient client, std::string id, std::string token, std::size_t index) -> Task<Told> {
        Told told{index, std::nullopt};
        told.metadata = co_await fetchWithParts(std::move(client), std::move(id), std::move(token));
        co_return told;
    };
    TaskGroup<Told> group;
    std::size_t next = 0;
    const auto startNext = [&] {
        group.add(fetchOne(client, fetched[wanted[next]].gmailMessageId, accessToken, wanted[next]));
        ++next;
    };
    while (next < wanted.size() && next < SyncService::kMaxMetadataRequestsInFlight) startNext();
    std::exception_ptr failure;
    try {
        while (std::optional<Told> told = co_await group.next()) {
            if (told->metadata) fetched[told->index] = std::move(*told->metadata);
            if (next < wanted.size()) startNext();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await group.cancelAndWait();
        std::rethrow_exception(failure);
    }
}

Task<std::vector<MailMessage>> runSyncThread(SyncService self, MailAccount account, std::string gmailThreadId) {
    const Clock& clock = currentScheduler().clock();
    const std::string accessToken = co_await self.tokenSource(account.id);
    const KnownMessages known = co_await knownMessages(self.messageStore, account.id);
    std::vector<GmailMessageMetadata> fetched =
        co_await self.gmail.fetchThread(std::move(gmailThreadId), accessToken, syncTime(clock));
    co_await addParts(self.gmail, accessToken, fetched, known);
    const Instant fetchedAt = syncTime(clock);
    std::vector<MailMessage> messages = co_await background([&](std::stop_token stop) {
        return writeMessages(self.messageStore, account.id, fetched, fetchedAt, stop);
    });
    std::ranges::stable_sort(messages, {}, &MailMessage::sortDate);
    co_return messages;
}

// The first page of a label mailbox: labels, the listing (up to 100 references gathered
// over several answers), metadata, the message writes, the label's link reset (real labels
// only) and the last sync time.
Task<MailboxSyncResult> runFirstPage(SyncService self, MailAccount account, MailboxListing listing) {
    const Clock& clock = currentScheduler().clock();
    const UUID accountID = account.id;
    const std::string accessToken = co_await self.tokenSource(accountID);
    co_await self.syncLabels(account, accessToken);

    StreamOptions headOptions{.referenceLimit = SyncService::kPageSize, .collect = true};
    StreamResult head = co_await streamPages(self, accountID, listing, std::move(headOptions), accessToken);
    const std::vector<GmailMessageMetadata>& fetched = head.collected;

    const Instant fetchedAt = syncTime(clock);
    Instant finishedAt;
    co_await background([&](std::stop_token stop) {
        const std::vector<MailMessage> written = writeMessages(self.messageStore, accountID, fetched, fetchedAt, stop);
        if (stop.stop_requested()) return;
        // The label's local membership starts again from its first page.
        if (!listing.isArchive)
            self.messageStore.pruneLabelMembership(accountID, listing.labelIds.front(), gmailIdsOf(written));
        finishedAt = syncTime(clock);
        self.accountStore.updateLastSync(accountID, finishedAt);
    });
    co_return MailboxSyncResult{withLastSync(std::move(account), finishedAt), std::move(head.nextPageToken)};
}

// Further pages: the labels once, then the stream of pages, then the last sync time.
Task<MailboxSyncResult> runMorePages(SyncService self, MailAccount account, MailboxListing listing,
                                     std::string pageToken, std::size_t maxPages) {
    const Clock& clock = currentScheduler().clock();
    const UUID accountID = account.id;
    const std::string accessToken = co_await self.tokenSource(accountID);
    co_await self.syncLabels(account, accessToken);
    StreamOptions options{.pageToken = std::move(pageToken), .maxPages = maxPages};
    StreamResult streamed = co_await streamPages(self, accountID, std::move(listing), std::move(options), accessToken);
    const Instant finishedAt = syncTime(clock);
    co_await background([&] { self.accountStore.updateLastSync(accountID, finishedAt); });
    co_return MailboxSyncResult{withLastSync(std::move(account), finishedAt), std::move(streamed.nextPageToken)};
}

Task<std::vector<MailMessage>> runSearchAccount(SyncService self, MailAccount account, std::string query,
                                                int maxResults) {
    const Clock& clock = currentScheduler().clock();
    const std::string accessToken = co_await self.tokenSource(account.id);
    co_await self.syncLabels(account, accessToken);
    gmail::GmailMessagePage page =
        co_await self.gmail.listMessages({}, std::move(query), maxResults, std::nullopt, accessToken);
    const KnownMessages known = co_await knownMessages(self.messageStore, account.id);
    const std::vector<GmailMessageMetadata> fetched =
        co_await self.fetchMessageMetadata(accessToken, std::move(page.messages), known);
    const Instant fetchedAt = syncTime(clock);
    co_return co_await background([&](std::stop_token stop) {
        return writeMessages(self.messageStore, account.id, fetched, fetchedAt, stop);
    });
}

// One account of a search: whatever goes wrong, cancellation included, it adds nothing.
Task<void> searchChild(SyncService self, MailAccount account, std::string query,
                       std::shared_ptr<std::vector<MailMessage>> combined) {
    std::vector<MailMessage> found;
    try {
        found = co_await self.searchAccount(std::move(account), std::move(query), SyncService::kSearchResultsPerAccount);
    } catch (...) {
        found.clear();
    }
    combined->insert(combined->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

Task<std::vector<MailMessage>> runSearchMessages(SyncService self, std::vector<MailAccount> accounts,
                                                 std::string query) {
    auto combined = std::make_shared<std::vector<MailMessage>>();
    if (accounts.empty()) co_return *combined;
    TaskGroup<void> group;
    for (MailAccount& account : accounts) group.add(searchChild(self, std::move(account), query, combined));
    bool cancelled = false;
    try {
        while (co_await group.next()) {
        }
    } catch (const CancelledError&) {
        cancelled = true;
    }
    // Cancelled: the children end with what they had; wait for them and return that.
    if (cancelled) co_await group.cancelAndWait();
    co_return std::move(*combined);
}

}  // namespace

SyncService::SyncService(gmail::GmailAPIClient gmail, store::AccountStore accountStore,
                         store::MessageStore messageStore, AccessTokenSource tokenSource)
    : gmail(std::move(gmail)),
      accountStore(std::move(accountStore)),
      messageStore(std::move(messageStore)),
      tokenSource(std::move(tokenSource)) {}

AccessTokenSource SyncService::tokensFrom(gmail::GoogleAuthService& auth) {
    return [&auth](UUID accountID) { return auth.validAccessToken(accountID); };
}

Task<MailboxSyncResult> SyncService::syncInbox(MailAccount account) const {
    return runSyncInbox(*this, std::move(account));
}

Task<std::optional<MailboxSyncResult>> SyncService::syncInboxHistory(MailAccount account, std::string historyID,
                                                                     std::optional<std::string> pageToken) const {
    return runSyncInboxHistory(*this, std::move(account), std::move(historyID), std::move(pageToken));
}

Task<MailboxSyncResult> SyncService::fullSyncInbox(MailAccount account) const {
    return runFullSyncInbox(*this, std::move(account));
}

Task<void> SyncService::syncLabels(MailAccount account, std::string accessToken) const {
    return runSyncLabels(*this, std::move(account), std::move(accessToken));
}

Task<std::vector<GmailMessageMetadata>> SyncService::fetchMessageMetadata(
    std::string accessToken, std::vector<GmailMessageRef> references, KnownMessages known) const {
    return runFetchMessageMetadata(*this, std::move(accessToken), std::move(references), std::move(known));
}

Task<std::vector<MailMessage>> SyncService::syncThread(MailAccount account, std::string gmailThreadId) const {
    return runSyncThread(*this, std::move(account), std::move(gmailThreadId));
}

Task<MailboxSyncResult> SyncService::syncLabelPage(MailAccount account, std::string labelId) const {
    return runFirstPage(*this, std::move(account), listingFor(labelId));
}

Task<MailboxSyncResult> SyncService::loadMoreLabelPage(MailAccount account, std::string labelId,
                                                       std::string pageToken) const {
    return runMorePages(*this, std::move(account), listingFor(labelId), std::move(pageToken), 1);
}

Task<MailboxSyncResult> SyncService::loadMoreInboxPage(MailAccount account, std::string pageToken) const {
    return runMorePages(*this, std::move(account), inboxListing(), std::move(pageToken), 1);
}

Task<MailboxSyncResult> SyncService::loadMoreInboxPages(MailAccount account, std::string pageToken,
                                                        std::size_t maxPages) const {
    return runMorePages(*this, std::move(account), inboxListing(), std::move(pageToken), std::max<std::size_t>(1, maxPages));
}

Task<std::vector<MailMessage>> SyncService::searchMessages(std::vector<MailAccount> accounts,
                                                           std::string query) const {
    return runSearchMessages(*this, std::move(accounts), std::move(query));
}

Task<std::vector<MailMessage>> SyncService::searchAccount(MailAccount account, std::string query,
                                                          int maxResults) const {
    return runSearchAccount(*this, std::move(account), std::move(query), maxResults);
}

MailMessage SyncService::messageFromMetadata(const GmailMessageMetadata& metadata, const UUID& accountID,
                                             Instant fetchedAt) {
    return MailMessage{
        .id = model::stableMessageID(accountID, metadata.gmailMessageId),
        .accountId = accountID,
        .gmailMessageId = metadata.gmailMessageId,
        .gmailThreadId = metadata.gmailThreadId,
        .subject = metadata.subject,
        .senderName = metadata.senderName,
        .senderEmail = metadata.senderEmail,
        .snippet = metadata.snippet,
        .date = metadata.date,
        .internalDate = metadata.internalDate,
        .isUnread = metadata.isUnread,
        .isStarred = metadata.isStarred,
        .hasAttachments = metadata.hasAttachments,
        .labelIds = metadata.labelIds,
        .lastFetchedAt = fetchedAt,
        .recipientsRaw = metadata.recipientsRaw,
    };
}

}  // namespace nalvo::sync
