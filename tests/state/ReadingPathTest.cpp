/*
 * Exercises the reading of mail: opening conversations, loading and prefetching bodies, marking as
 * read, reopening drafts and showing raw source. Tests typically add mail to a simulated Gmail
 * server, sync it into the local store, run one operation on the reading state, and then compare
 * the recorded requests, the stored messages and the published properties. Time is moved by hand
 * through the scheduler, which lets delays and expiry be checked right at their limits. Many
 * expectations count requests from zero, so they rely on the log holding none of the sync's own
 * requests when syncInbox returns.
 */
#include "OneAccountFixture.h"

#include "attachments/AttachmentFiles.h"
#include "model/StableMessageID.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using nlohmann::json;

// Adds to the fixture a way to run value-returning tasks to their end, and several readers over
// the server's request log. The readers look at the whole log, so a test with several phases has
// to clear it in between.
class ReadingPath : public testing::OneAccountFixture {
protected:
    // extraHeaders lands between Subject and Content-Type, so a header passed in it must bring its
    // own CRLF, or it would run into the next one.
    static std::string plain(const std::string& subject, const std::string& extraHeaders = "") {
        return "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: " + subject + "\r\n" + extraHeaders +
               "Content-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n";
    }

    // The store's key is derived from the account id and the Gmail id, so a message can be looked
    // up without knowing anything else about it.
    bool isStored(const std::string& gmailId) const {
        return state->messageStore().fetchMessage(model::stableMessageID(account.id, gmailId)).has_value();
    }

    // Spawns the task, turns the scheduler until the outcome arrives, then returns the value or
    // rethrows the task's own exception, so tests can use ordinary try blocks. If runUntil gives
    // up first, a runtime_error ends the test instead of a read from an empty outcome.
    template <class T>
    T value(Task<T> task) {
        std::optional<TaskOutcome<T>> outcome;
        spawn<T>(scheduler, std::move(task), [&](TaskOutcome<T> result) { outcome = std::move(result); });
        if (!scheduler.runUntil([&] { return outcome.has_value(); })) throw std::runtime_error("task did not end");
        // Alternative 1 carries the exception and alternative 0 the value. Without this check,
        // std::get<0> would throw bad_variant_access and hide the task's real error.
        if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
        return std::move(std::get<0>(*outcome));
    }

    // The paths of the recorded requests below the API base, in order.
    Strings paths(std::string_view method) const {
        // The base is cut off by length alone, without comparing it; a path shorter than the base
        // would make substr throw.
        Strings found;
        for (const auto& request : server.requests())
            if (request.method == method)
                found.push_back(request.path.substr(test::StatefulGmailServer::kBasePath.size()));
        return found;
    }
    // Compares the whole path, not a prefix, so attachment requests below the same message are not
    // counted as fetches of the message.
    std::size_t fullFetches(const std::string& gmailId) const {
        std::size_t n = 0;
        for (const auto& path : paths("GET"))
            if (path == "/messages/" + gmailId) ++n;
        return n;
    }
    // Joins the ids of all batchModify requests into one list. It does not show how many requests
    // there were, and an id sent twice appears twice.
    Strings batchModifyIds() const {
        Strings ids;
        for (const auto& request : server.requests())
            if (request.method == "POST" && request.path.ends_with("/messages/batchModify")) {
                const json body = json::parse(request.body);
                for (const auto& id : body.at("ids")) ids.push_back(id.get<std::string>());
            }
        return ids;
    }

    // Later requests overwrite earlier ones; with no batchModify request in the log the result
    // stays a JSON null.
    json lastBatchModify() const {
        json last;
        for (const auto& request : server.requests())
            if (request.method == "POST" && request.path.ends_with("/messages/batchModify")) last = json::parse(request.body);
        return last;
    }

};

// ---- opening a conversation ----------------------------------------------------

TEST_F(ReadingPath, ConversationOpensFromTheStoreAndSyncsAgainOnlyAfter120Seconds) {
    // A delay of -1 turns marking as read off, so this test sees the conversation sync by itself.
    PropertyWriter::set(state->preferences().markReadDelay, -1);
    const auto first = add(plain("Plan"));
    const auto threadId = *server.model().threadIdOf(first);
    // Passing the thread id explicitly puts both messages into one conversation.
    const auto second = add(plain("Re: Plan"), {"INBOX"}, threadId);
    syncInbox();
    const UUID id = stored(first).id;

    run(state->reading().loadThread(id));
    EXPECT_EQ(requests("GET", "/threads/"), 1u);
    ASSERT_EQ(state->reading().threadMessages.get().size(), 2u);
    EXPECT_EQ(state->reading().threadMessages.get()[0].gmailMessageId, first);  // oldest first
    EXPECT_EQ(state->reading().threadMessages.get()[1].gmailMessageId, second);

    // A reply arrives in Gmail; within 120 seconds the store's copy is shown.
    const auto third = add(plain("Re: Plan"), {"INBOX"}, threadId);
    scheduler.advance(119s);
    run(state->reading().loadThread(id));
    EXPECT_EQ(requests("GET", "/threads/"), 1u);
    EXPECT_EQ(state->reading().threadMessages.get().size(), 2u);

    // 119 s plus 1 s is exactly 120 s since the first sync. The limit itself already counts as
    // due, so this opening asks Gmail and picks up the third message.
    scheduler.advance(1s);
    run(state->reading().loadThread(id));
    EXPECT_EQ(requests("GET", "/threads/"), 2u);
    ASSERT_EQ(state->reading().threadMessages.get().size(), 3u);
    EXPECT_EQ(state->reading().threadMessages.get()[2].gmailMessageId, third);
    EXPECT_TRUE(isStored(third));
}

TEST_F(ReadingPath, FailedConversationSyncKeepsTheStoredCopyAndStillMarksRead) {
    const auto first = add(plain("Plan"), {"INBOX", "UNREAD"});
    syncInbox();
    const auto message = stored(first);
    // The fault covers only the conversation request, so the label change that follows can still
    // succeed.
    server.addFault({.method = "GET", .pathPrefix = "/threads/", .status = 500});

    run(state->reading().loadThread(message.id));
    EXPECT_EQ(requests("GET", "/threads/"), 1u);
    // No sync time is recorded after a failure. That is why the next opening below asks Gmail at
    // once instead of holding back for 120 seconds.
    EXPECT_TRUE(state->reading().threadSyncedAt.get().empty());
    ASSERT_EQ(state->reading().threadMessages.get().size(), 1u);
    EXPECT_EQ(batchModifyIds(), Strings{first});  // delay 0: marked at once
    EXPECT_FALSE(stored(first).isUnread);
    // The failed sync is not reported, since the stored copy could be shown in its place.
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);

    server.clearFaults();
    run(state->reading().loadThread(message.id));
    EXPECT_EQ(requests("GET", "/threads/"), 2u);
    EXPECT_EQ(state->reading().threadSyncedAt.get().size(), 1u);
}

TEST_F(ReadingPath, MessageOfARemovedAccountShowsAloneAndIsNotMarkedRead) {
    const auto first = add(plain("Plan"), {"INBOX", "UNREAD"});
    syncInbox();
    const auto message = stored(first);
    // The message stays in the store, but its account id no longer leads to an account.
    PropertyWriter::set(state->accountList().accounts, {});

    run(state->reading().loadThread(message.id));
    EXPECT_EQ(state->reading().threadMessages.get(), std::vector<model::MailMessage>{message});
    // The unread message would normally cause a sync and a label change; without an account
    // neither request goes out.
    EXPECT_TRUE(server.requests().empty());

    // An id the store does not know clears the messages of the previous opening instead of leaving
    // them on display.
    run(state->reading().loadThread(UUID::random()));
    EXPECT_TRUE(state->reading().threadMessages.get().empty());
}

// ---- bodies --------------------------------------------------------------------

TEST_F(ReadingPath, FreshBodiesComeFromTheCacheAndExpiredOnesFromGmail) {
    const auto id = add(plain("Plan"));
    syncInbox();
    const auto message = stored(id);

    const auto body = value(state->reading().fetchMessageBody(message, true));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->bodyText.value_or(""), "Hello there\r\n");
    // The expiry is counted from the fetch time, so advancing by the lifetime below lands exactly
    // on it.
    EXPECT_EQ(body->expiresAt, body->fetchedAt + ReadingState::bodyLifetime);
    EXPECT_EQ(fullFetches(id), 1u);
    EXPECT_TRUE(state->reading().cachedBodyForDisplay(message));

    // One second before expiry the stored body still serves, and the fetch count stays at 1.
    scheduler.advance(ReadingState::bodyLifetime - 1s);
    EXPECT_TRUE(value(state->reading().fetchMessageBody(message, true)));
    EXPECT_EQ(fullFetches(id), 1u);

    // Expiry equal to now counts as stale.
    scheduler.advance(1s);
    EXPECT_FALSE(state->reading().freshCachedBody(message));
    EXPECT_TRUE(value(state->reading().fetchMessageBody(message, true)));
    EXPECT_EQ(fullFetches(id), 2u);

    // A body without expiry never goes stale.
    auto kept = *state->messageStore().fetchBody(message.id);
    kept.expiresAt = std::nullopt;
    state->messageStore().upsertBody(kept);
    scheduler.advance(ReadingState::bodyLifetime * 2);
    EXPECT_TRUE(value(state->reading().fetchMessageBody(message, true)));
    EXPECT_EQ(fullFetches(id), 2u);
}

// An HTML body with a small embedded image and a large one Gmail serves by id.
std::string relatedMessage() {
    // Repeating one letter makes the images easy to find once encoded: three s bytes become c3Nz
    // and three L bytes become TExM, the texts the test below searches for.
    const std::string small(100, 's');
    const std::string large(6000, 'L');
    const auto b64 = [](const std::string& bytes) {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // Packs three bytes into 24 bits and splits them into four 6-bit indexes. The bound leaves
        // a rest of 0, 1 or 2 bytes: for 100 bytes the loop ends with i at 99 and one byte over.
        for (; i + 2 < bytes.size(); i += 3) {
            // Without the casts, a byte above 127 could sign-extend where char is signed and spoil
            // the bits of its neighbours.
            const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
            out += alphabet[n >> 18 & 63];
            out += alphabet[n >> 12 & 63];
            out += alphabet[n >> 6 & 63];
            out += alphabet[n & 63];
            if (out.size() % 77 == 76) out += "\r\n";
        }
        // One byte left over gives two characters and two equals signs, two bytes give three
        // characters and one. The 100-byte image takes the first way; 6000 divides by three, so
        // the large image skips this block.
        if (i < bytes.size()) {
            unsigned n = (unsigned char)bytes[i] << 16;
            if (i + 1 < bytes.size()) n |= (unsigned char)bytes[i + 1] << 8;
            out += alphabet[n >> 18 & 63];
            out += alphabet[n >> 12 & 63];
            out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
            out += '=';
        }
        return out;
    };
    // The HTML refers to both images by Content-ID. The small image's filename contains steps to
    // parent folders, which lets the test check the name it is saved under.
    return "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Pictures\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<p><img src=\"cid:small@x\"><img src=\"cid:large@x\"></p>\r\n"
           "--B\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <small@x>\r\n"
           "Content-Disposition: inline; filename=\"../../small.png\"\r\n\r\n" +
           b64(small) +
           "\r\n--B\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <large@x>\r\n"
           "Content-Disposition: inline; filename=\"large.png\"\r\n\r\n" +
           b64(large) + "\r\n--B--\r\n";
}

TEST_F(ReadingPath, InlineImagesBecomeDataURIsAndAnIncompleteResolutionIsNotStored) {
    const auto id = add(relatedMessage());
    syncInbox();
    const auto message = stored(id);
    // Only the image that has to be fetched by attachment id fails. The message request does not
    // match this prefix, and the small image travels inside the message.
    server.addFault({.method = "GET", .pathPrefix = "/messages/" + id + "/attachments/", .status = 500});

    const auto partial = value(state->reading().fetchMessageBody(message, true));
    ASSERT_TRUE(partial && partial->bodyHTMLResolved);
    EXPECT_NE(partial->bodyHTMLResolved->find("src=\"data:image/png;base64,c3Nz"), std::string::npos);
    // The failed image keeps its cid reference, so a later attempt can still find and replace it.
    EXPECT_NE(partial->bodyHTMLResolved->find("src=\"cid:large@x\""), std::string::npos);
    // The stored body gets no resolved HTML. If the half-finished result were kept, later displays
    // would take it as complete and the large image would stay missing; for the same reason no
    // body is offered for immediate display yet.
    EXPECT_EQ(state->messageStore().fetchBody(message.id)->bodyHTMLResolved, std::nullopt);
    EXPECT_FALSE(state->reading().cachedBodyForDisplay(message));
    // An image that could not be loaded is not reported, even though reporting was asked for.
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);

    // Only inline images with Content-IDs: nothing is listed, the flag is off.
    EXPECT_FALSE(stored(id).hasAttachments);
    EXPECT_TRUE(value(state->reading().loadMessageBody(message)).empty());

    // The embedded bytes are in the private temporary folder, inside the message's folder.
    const auto folder = folders.temporary / "attachments" / "messages" / message.id.text();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            ++files;
            // The name differs from ../../small.png in that slashes have become underscores and
            // the leading dots are gone, so it can no longer lead out of the folder.
            EXPECT_EQ(entry.path().filename(), "_.._small.png");
        }
    // The walk covers subfolders too, and finds the small image alone: the failed download left no
    // file behind.
    EXPECT_EQ(files, 1u);

    // The next display resolves on the stored body without fetching it again.
    server.clearFaults();
    const auto complete = value(state->reading().fetchMessageBody(message, true));
    ASSERT_TRUE(complete && complete->bodyHTMLResolved);
    EXPECT_EQ(complete->bodyHTMLResolved->find("cid:"), std::string::npos);
    EXPECT_NE(complete->bodyHTMLResolved->find("data:image/png;base64,TExM"), std::string::npos);
    EXPECT_EQ(fullFetches(id), 1u);
    EXPECT_EQ(state->messageStore().fetchBody(message.id)->bodyHTMLResolved, complete->bodyHTMLResolved);
    // With no cid reference left, the result is stored, and cachedBodyForDisplay now returns the
    // same body that the fetch returned.
    EXPECT_EQ(state->reading().cachedBodyForDisplay(message), complete);

    // Compared before and after instead of with a fixed number, because the failed attempt from
    // the first display is in the log as well.
    const std::size_t attachmentRequests = requests("GET", "/messages/" + id + "/attachments/");
    EXPECT_TRUE(value(state->reading().fetchMessageBody(message, true)));
    EXPECT_EQ(requests("GET", "/messages/" + id + "/attachments/"), attachmentRequests);
}

TEST_F(ReadingPath, BodyAnswered404RemovesTheMessage) {
    // The message is removed in both rounds; report decides only whether the status line says so.
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report);
        const auto gone = add(plain("Gone"));
        const auto kept = add(plain("Kept"));
        syncInbox();
        const auto message = stored(gone);
        const UUID other = stored(kept).id;
        // The doomed message is selected together with another one, and is also the last selected
        // and the anchor, so all three properties need repair afterwards.
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, {message.id, other});
        PropertyWriter::set(state->mailboxList().lastSelectedMessageID, message.id);
        PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, message.id);
        // The reporting round comes first and leaves its text behind, which the silent round would
        // otherwise find.
        PropertyWriter::set(state->statusLine().statusMessage, std::nullopt);
        // Deletes on the server only. The local store still has the message, and the body fetch is
        // what discovers that it is gone.
        server.model().deleteMessage(gone);
        // Puts a file into the message's attachment folder, so that the check below proves a
        // removal and not a folder that never existed.
        model::MailAttachment embedded;
        embedded.id = UUID::random();
        embedded.gmailAttachmentId = "embedded:" + embedded.id.text();
        embedded.filename = "a.png";
        attachments::saveEmbeddedAttachmentData(folders, "bytes", message.id, embedded);

        EXPECT_FALSE(value(state->reading().fetchMessageBody(message, report)));
        EXPECT_FALSE(isStored(gone));
        EXPECT_FALSE(std::filesystem::exists(attachments::messageAttachmentFolder(folders, message.id)));
        EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{other});
        // The last selection moves to the message that is still selected, while the anchor is
        // simply cleared.
        EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), other);
        EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), std::nullopt);
        EXPECT_TRUE(std::ranges::none_of(state->mailboxList().messages.get(),
                                         [&](const auto& m) { return m.id == message.id; }));
        EXPECT_EQ(state->statusLine().statusMessage.get(),
                  report ? std::optional<std::string>("That message was deleted in Gmail and is removed from the list.")
                         : std::nullopt);
        // The text is a notice, not a failure, so the error flag stays off in both rounds.
        EXPECT_FALSE(state->statusLine().statusIsError.get());
    }
}

TEST_F(ReadingPath, OtherBodyFailuresAreReportedOnlyWhenAsked) {
    const auto id = add(plain("Plan"));
    syncInbox();
    const auto message = stored(id);
    server.addFault({.method = "GET", .pathPrefix = "/messages/" + id, .status = 500});
    // The silent call comes first; the other order would leave a text on the status line and spoil
    // the check for none.
    EXPECT_FALSE(value(state->reading().fetchMessageBody(message, false)));
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
    EXPECT_FALSE(value(state->reading().fetchMessageBody(message, true)));
    ASSERT_TRUE(state->statusLine().statusMessage.get());
    EXPECT_TRUE(state->statusLine().statusMessage.get()->starts_with("Failed to load body: "));
    // A 500 does not say that the message is gone, so unlike after a 404 it stays in the store,
    // merely without a body.
    EXPECT_TRUE(isStored(id));
    EXPECT_FALSE(state->messageStore().fetchBody(message.id));
}

// ---- prefetch ------------------------------------------------------------------

TEST_F(ReadingPath, PrefetchFetchesNeighboursNearestFirstAfterADelay) {
    Strings ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add(plain("Note " + std::to_string(i))));
    syncInbox();
    // The list is newest first: row r holds ids[4 - r].
    const auto row = [&](int r) { return ids[static_cast<std::size_t>(4 - r)]; };
    ASSERT_EQ(state->mailboxList().visibleThreads().size(), 5u);

    // Row 2 is the middle of five rows, so two neighbours lie on each side.
    state->reading().scheduleBodyPrefetch(stored(row(2)).id);
    scheduler.advance(399ms);
    EXPECT_TRUE(paths("GET").empty());
    scheduler.advance(1ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return state->reading().bodyPrefetchTask.get()->isDone(); }));
    // Distance decides first, and at equal distance the older row below goes before the newer one
    // above: 3, 1, 4, 0. The selected row itself is not prefetched.
    EXPECT_EQ(paths("GET"), (Strings{"/messages/" + row(3), "/messages/" + row(1), "/messages/" + row(4),
                                     "/messages/" + row(0)}));

    // Fresh bodies are not fetched again; a new selection cancels the waiting prefetch.
    server.clearRequests();
    state->reading().scheduleBodyPrefetch(stored(row(3)).id);
    scheduler.advance(200ms);
    // This call comes 200 ms into the first wait and starts a full 400 ms of its own, which is why
    // the clock advances by 400 ms again and not by the remaining 200.
    state->reading().scheduleBodyPrefetch(stored(row(0)).id);
    scheduler.advance(400ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return state->reading().bodyPrefetchTask.get()->isDone(); }));
    // Below row 0 lie rows 1 and 2. Row 1 is still fresh from the first round, while row 2 was the
    // selected row then and has no body yet.
    EXPECT_EQ(paths("GET"), Strings{"/messages/" + row(2)});

    // A message outside the list leaves no prefetch.
    state->reading().scheduleBodyPrefetch(UUID::random());
    EXPECT_EQ(state->reading().bodyPrefetchTask.get(), std::nullopt);
}

TEST_F(ReadingPath, PrefetchTakesTheThreeNewestMessagesOfAConversation) {
    const auto head = add(plain("Long"));
    const auto threadId = *server.model().threadIdOf(head);
    Strings conversation{head};
    for (int i = 0; i < 4; ++i) conversation.push_back(add(plain("Re: Long"), {"INBOX"}, threadId));
    // Added last, so it heads the list and the conversation is its only neighbour.
    const auto selected = add(plain("Newest"));
    syncInbox();

    state->reading().scheduleBodyPrefetch(stored(selected).id);
    scheduler.advance(400ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return state->reading().bodyPrefetchTask.get()->isDone(); }));
    // The conversation has five messages, oldest at index 0. Only indexes 4, 3 and 2 are
    // requested, newest first.
    EXPECT_EQ(paths("GET"), (Strings{"/messages/" + conversation[4], "/messages/" + conversation[3],
                                     "/messages/" + conversation[2]}));
}

// ---- mark-as-read --------------------------------------------------------------

TEST_F(ReadingPath, MarkAsReadFollowsTheDelayAndTheSelection) {
    // The delay is in seconds: 0 marks at once and -1 never. moveSelection and cancel each strike
    // one millisecond before the delay ends, and marked is the expected result.
    const struct {
        const char* name;
        std::int64_t delay;
        bool moveSelection;
        bool cancel;
        bool marked;
    } cases[] = {
        {"at once", 0, false, false, true},          {"after 2 s", 2, false, false, true},
        {"never", -1, false, false, false},          {"selection moved", 2, true, false, false},
        {"opening cancelled", 2, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto unread = add(plain("Plan"), {"INBOX", "UNREAD"});
        const auto threadId = *server.model().threadIdOf(unread);
        // A message already read in the same conversation, which must not appear in the request
        // for the two unread ones.
        const auto read = add(plain("Re: Plan"), {"INBOX"}, threadId);
        const auto unreadToo = add(plain("Re: Plan"), {"INBOX", "UNREAD"}, threadId);
        const auto elsewhere = add(plain("Other"));
        syncInbox();
        // Let the sync's own timers (arrival highlight, status) run out first, so
        // the only timers left below are the opening's.
        scheduler.advance(10s);
        scheduler.runUntilIdle();
        const UUID id = stored(unread).id;
        // The opened message has to be the selected one, since a selection that has moved
        // elsewhere prevents the marking.
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, {id});
        PropertyWriter::set(state->preferences().markReadDelay, c.delay);

        bool done = false;
        const TaskHandle opening =
            spawn(scheduler, state->reading().loadThread(id), [&](TaskOutcome<void>) { done = true; });
        // With a delay of 0 or -1 the opening ends by itself. With 2 s it cannot end before the
        // clock moves, so waiting for done alone would fail; the pending timers show that it has
        // come to a wait.
        ASSERT_TRUE(scheduler.runUntil([&] { return done || scheduler.pendingTimerCount() > 1; }));
        if (c.delay > 0) {
            // 1999 ms plus the 1 ms below is exactly 2 s. Nothing may be sent before that, and
            // moving the selection this late still prevents the marking, so the selection is
            // looked at after the delay and not only at its start.
            scheduler.advance(1999ms);
            EXPECT_TRUE(batchModifyIds().empty());
            if (c.moveSelection) PropertyWriter::set(state->mailboxList().selectedMessageIDs, {stored(elsewhere).id});
            if (c.cancel) opening.cancel();
            scheduler.advance(1ms);
        }
        // The outcome callback also runs for a cancelled opening, so this wait fits all five
        // cases.
        ASSERT_TRUE(scheduler.runUntil([&] { return done; }));

        if (c.marked) {
            // One list in conversation order, with the message already read left out.
            EXPECT_EQ(batchModifyIds(), (Strings{unread, unreadToo}));
            EXPECT_EQ(lastBatchModify(), (json{{"ids", {unread, unreadToo}}, {"addLabelIds", json::array()},
                                               {"removeLabelIds", {"UNREAD"}}}));
            EXPECT_FALSE(stored(unread).isUnread);
            EXPECT_EQ(stored(unreadToo).labelIds, Strings{"INBOX"});
            EXPECT_TRUE(
                std::ranges::none_of(state->reading().threadMessages.get(), [](const auto& m) { return m.isUnread; }));
            // The label is gone from the server's own copy too, so the change was not merely
            // local.
            EXPECT_EQ(std::ranges::count(*server.model().labelIdsOf(unread), "UNREAD"), 0);
        } else {
            EXPECT_TRUE(batchModifyIds().empty());
            EXPECT_TRUE(stored(unread).isUnread);
        }
        EXPECT_FALSE(stored(read).isUnread);
        // The rounds share one fixture. A prefetch still waiting would add to the next round's
        // timer count, and old requests would show up in its checks.
        if (const auto& prefetch = state->reading().bodyPrefetchTask.get()) prefetch->cancel();
        scheduler.runUntilIdle();
        server.clearRequests();
    }
}

// The computer sleeping through the delay counts towards it: the conversation is read
// at the first look after waking, not a whole delay later.
TEST_F(ReadingPath, TimeAsleepCountsTowardsTheMarkAsReadDelay) {
    const auto unread = add(plain("Plan"), {"INBOX", "UNREAD"});
    syncInbox();
    // Lets timers started by the sync run out, so they do not mix with the delay under test.
    scheduler.advance(10s);
    scheduler.runUntilIdle();
    const UUID id = stored(unread).id;
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {id});
    PropertyWriter::set(state->preferences().markReadDelay, 30);

    bool done = false;
    spawn(scheduler, state->reading().loadThread(id), [&](TaskOutcome<void>) { done = true; });
    // The delay starts once the conversation has synced.
    ASSERT_TRUE(scheduler.runUntil([&] { return !state->reading().threadSyncedAt.get().empty() || done; }));
    // Makes sure that the wait above stopped at the finished sync and that the opening is now
    // sitting in its delay.
    ASSERT_FALSE(done);
    scheduler.advance(2s);
    EXPECT_TRUE(batchModifyIds().empty());
    // Asleep for 40 s: the monotonic clock stood still meanwhile.
    scheduler.clock().suspend(40s);
    // 2 s awake, 40 s asleep and this 1 s make 43 s, past the delay of 30 s, although the
    // monotonic clock has counted only 3 s. A wait measured by that clock alone would still have
    // 27 s to go. The small step gives the waiting opening a chance to look at the time again.
    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }));
    EXPECT_EQ(batchModifyIds(), Strings{unread});
    EXPECT_FALSE(stored(unread).isUnread);
}

TEST_F(ReadingPath, OpeningCancelledDuringTheSyncMarksNothing) {
    const auto unread = add(plain("Plan"), {"INBOX", "UNREAD"});
    syncInbox();
    const UUID id = stored(unread).id;
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {id});
    // Holding the answer back keeps the request in flight, so the cancellation is sure to fall
    // within the sync.
    server.addFault({.method = "GET", .pathPrefix = "/threads/", .action = test::GmailFaultAction::hold});

    bool done = false;
    const TaskHandle opening =
        spawn(scheduler, state->reading().loadThread(id), [&](TaskOutcome<void>) { done = true; });
    // The opening may take a few turns (a token, the store) before it asks Gmail.
    ASSERT_TRUE(scheduler.runUntil([&] { return server.requestCount("GET", "/threads/") == 1; }));
    // Cancel before releasing the answer; in the other order the sync could complete first and the
    // marking could begin.
    opening.cancel();
    server.releaseHeld();
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }));

    EXPECT_TRUE(batchModifyIds().empty());
    EXPECT_TRUE(stored(unread).isUnread);
    // A sync cut short leaves no sync time, just like a failed one, so the conversation does not
    // pass for up to date.
    EXPECT_TRUE(state->reading().threadSyncedAt.get().empty());
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
}

TEST_F(ReadingPath, FailedMarkAsReadRestoresUnreadAndRefreshes) {
    const auto unread = add(plain("Plan"), {"INBOX", "UNREAD"});
    syncInbox();
    const auto message = stored(unread);
    // Puts the message on display directly. Opening it would mark it as read by itself, because
    // the default delay is 0.
    PropertyWriter::set(state->reading().threadMessages, {message});
    std::vector<std::string> shown;
    // Collects each text as it appears, because the refresh after the failure may replace it on
    // the status line. Only the first one has to be the failure.
    state->statusLine().statusMessage.signalChanged().connect([&] {
        if (state->statusLine().statusMessage.get()) shown.push_back(*state->statusLine().statusMessage.get());
    });
    server.addFault({.method = "POST", .pathPrefix = "/messages/batchModify", .status = 500});

    run(state->reading().markMessageRead(message.id));
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().starts_with("Failed to mark as read: ")) << shown.front();
    EXPECT_TRUE(stored(unread).isUnread);
    // Sorted before comparing, so the test does not depend on where the restored UNREAD label
    // lands in the list.
    auto labels = stored(unread).labelIds;
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (Strings{"INBOX", "UNREAD"}));
    EXPECT_GT(server.requests().size(), 1u);  // the refresh asked Gmail again
}

TEST_F(ReadingPath, ReadMailStaysInTheUnreadMailboxWhileItIsShown) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        const auto unread = add(plain("Plan"), {"INBOX", "UNREAD"});
        syncInbox();
        PropertyWriter::set(state->preferences().keepReadMailInUnread, keep);
        PropertyWriter::set(state->mailboxList().mailboxSelection,
                            model::MailboxSelection(model::MailboxSelection::Kind::unread));
        state->mailboxList().reloadMailbox();  // the list now shows Unread, as selecting it would
        const auto message = stored(unread);
        state->reading().applyLocalReadState({message});
        // The id becomes sticky only when the preference is on, while the message itself becomes
        // read in both rounds.
        EXPECT_EQ(state->mailboxList().stickyReadMessageIDs.get().contains(message.id), keep);
        EXPECT_FALSE(stored(unread).isUnread);
        // Emptied for the second round, which expects its own message not to be kept.
        PropertyWriter::set(state->mailboxList().stickyReadMessageIDs, {});
    }
}

// ---- drafts --------------------------------------------------------------------

TEST_F(ReadingPath, DraftReopensAsReplyForwardOrNewMessageByItsHeaders) {
    // Each case settles one question: reply headers win over a forward subject; the forward prefix
    // counts in either letter case and without a space after the colon; an In-Reply-To of blanks
    // counts as none; and an HTML body of white space alone does not make the draft rich.
    const struct {
        const char* subject;
        const char* extra;
        const char* type;
        const char* body;
        ComposeMode mode;
        bool rich;
    } cases[] = {
        {"Fwd: Plan", "In-Reply-To: <a@example.org>\r\nReferences: <a@example.org>\r\n", "text/html",
         "<p>Reply text</p>", ComposeMode::reply, true},
        {"FW: Plan", "", "text/plain", "Forwarded", ComposeMode::forward, false},
        {"fwd:plan", "In-Reply-To:   \r\n", "text/plain", "Forwarded", ComposeMode::forward, false},
        {"Hello", "", "text/html", " \r\n ", ComposeMode::newMessage, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const std::string raw = std::string("From: me@example.com\r\nTo: Bob <bob@example.org>\r\nCc: c@example.org\r\n"
                                            "Subject: ") +
                                c.subject + "\r\n" + c.extra + "Content-Type: " + c.type + "; charset=utf-8\r\n\r\n" +
                                c.body + "\r\n";
        const auto draftRef = server.model().createDraft(raw);
        // Built by hand instead of synced, with a random id, so openDraft has to work from the
        // Gmail ids, the account and the DRAFT label it is handed.
        model::MailMessage message;
        message.id = UUID::random();
        message.accountId = account.id;
        message.gmailMessageId = draftRef.message.id;
        message.gmailThreadId = draftRef.message.threadId;
        message.labelIds = {"DRAFT"};
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, {message.id});
        PropertyWriter::set(state->mailboxList().lastSelectedMessageID, message.id);
        // Earlier rounds have already raised the token, so the check below compares with the value
        // from just before this opening.
        const auto token = state->compose().composeWindowToken.get();

        run(state->reading().openDraft(message));
        ASSERT_TRUE(state->compose().composeWindowDraftID.get());
        const auto& draft = state->compose().openComposes.get().at(*state->compose().composeWindowDraftID.get());
        EXPECT_EQ(draft.mode, c.mode);
        EXPECT_EQ(draft.isRichBody, c.rich);
        EXPECT_EQ(draft.subject, c.subject);
        EXPECT_EQ(draft.to, "Bob <bob@example.org>");
        EXPECT_EQ(draft.cc, "c@example.org");
        // The draft id and the message id are separate ids in Gmail. The message handed in carries
        // only the latter, so the draft id must have been looked up during the opening.
        EXPECT_EQ(draft.gmailDraftId, draftRef.id);
        EXPECT_EQ(draft.gmailMessageId, draftRef.message.id);
        EXPECT_EQ(draft.threadId, draftRef.message.threadId);
        EXPECT_EQ(draft.accountId, account.id);
        EXPECT_EQ(state->compose().composeWindowToken.get(), token + 1);
        // The list selection is dropped once the draft has its own compose window.
        EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
        EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), std::nullopt);
        EXPECT_FALSE(state->mailSync().isSyncing.get());
    }
}

// A saved reply keeps Gmail's quote block; reopened, the quote goes back under the
// body instead of into the text being edited.
TEST_F(ReadingPath, AReopenedReplyHasItsQuoteSplitOff) {
    const std::string raw =
        "From: me@example.com\r\nTo: bob@example.org\r\nSubject: Re: Plan\r\n"
        "In-Reply-To: <a@example.org>\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<div>My answer</div><div class=\"gmail_quote\"><div class=\"gmail_attr\">On Monday Bob wrote:</div>"
        "<blockquote class=\"gmail_quote\">The plan</blockquote></div>\r\n";
    const auto draftRef = server.model().createDraft(raw);
    model::MailMessage message;
    message.id = UUID::random();
    message.accountId = account.id;
    message.gmailMessageId = draftRef.message.id;
    message.gmailThreadId = draftRef.message.threadId;
    message.labelIds = {"DRAFT"};

    run(state->reading().openDraft(message));
    ASSERT_TRUE(state->compose().composeWindowDraftID.get());
    const auto& draft = state->compose().openComposes.get().at(*state->compose().composeWindowDraftID.get());
    EXPECT_EQ(draft.mode, ComposeMode::reply);
    // The quote block leaves the editable HTML while the answer stays, and its attribution line
    // turns up in quotedOriginal.
    EXPECT_EQ(draft.bodyHTML.find("The plan"), std::string::npos) << draft.bodyHTML;
    EXPECT_NE(draft.bodyHTML.find("My answer"), std::string::npos);
    ASSERT_TRUE(draft.quotedOriginal);
    EXPECT_NE(draft.quotedOriginal->attribution.find("Bob wrote"), std::string::npos);
}

TEST_F(ReadingPath, DraftGmailNoLongerListsShowsItsTextAndOpensNothing) {
    model::MailMessage message;
    message.id = UUID::random();
    message.accountId = account.id;
    // Added as a plain message with the DRAFT label and not through createDraft, so the server has
    // the message but no draft that belongs to it.
    message.gmailMessageId = add(plain("Sent long ago"), {"DRAFT"});
    message.labelIds = {"DRAFT"};
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {message.id});

    run(state->reading().openDraft(message));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Could not find this draft in Gmail.");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_TRUE(state->compose().openComposes.get().empty());
    // The selection survives here, unlike after a successful opening, because no compose window
    // took the message over.
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{message.id});
    EXPECT_FALSE(state->mailSync().isSyncing.get());

    // Not a draft at all: nothing happens.
    message.labelIds = {"INBOX"};
    server.clearRequests();
    run(state->reading().openDraft(message));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReadingPath, SelectingTheDraftWaitingToBeSentCancelsTheSend) {
    PendingSend pending;
    pending.id = UUID::random();
    pending.draft.id = UUID::random();
    pending.draft.accountId = account.id;
    // The Gmail message id is what ties the waiting send to the message opened below; their local
    // ids are random and differ.
    pending.draft.gmailMessageId = "m-queued";
    pending.gmailDraftId = "d-queued";
    PropertyWriter::set(state->compose().pendingSend, pending);
    model::MailMessage message;
    message.id = UUID::random();
    message.accountId = account.id;
    message.gmailMessageId = "m-queued";
    message.labelIds = {"DRAFT"};
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {message.id});

    run(state->reading().openDraft(message));
    // The waiting send already holds the whole draft, so it can be reopened without asking Gmail.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(state->compose().pendingSend.get(), std::nullopt);
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    // The window shows the waiting draft under its own id and not a new copy of it.
    EXPECT_EQ(state->compose().composeWindowDraftID.get(), pending.draft.id);
    EXPECT_EQ(state->compose().openComposes.get().count(pending.draft.id), 1u);  // back in its window
}

// ---- message source ------------------------------------------------------------

TEST_F(ReadingPath, SourceIsDecodedAsUTF8OrLatin1) {
    // The first case has CRLF line ends and valid UTF-8. The second has bare line feeds and the
    // single bytes e9 and e0, which are not valid UTF-8 where they stand, so the text is read as
    // Latin-1. The first literal is split before its e, because the hex escape would otherwise
    // take that letter as another digit.
    const struct {
        const char* name;
        std::string raw;
        std::string expectedSubject;
        std::string expectedBodyText;
    } cases[] = {
        {"utf-8", "Subject: Gr\xc3\xbc\xc3\x9f" "e\r\nX-Folded: one\r\n\ttwo\r\n\r\nK\xc3\xb6rper\r\n", "Grüße", "Körper"},
        {"latin-1", "Subject: caf\xe9\nX-Folded: one\n two\n\nd\xe9j\xe0\n", "café", "déjà"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = add("From: a@example.org\r\nTo: me@example.com\r\n" + c.raw);
        syncInbox();
        const auto source = value(state->reading().loadMessageSource(stored(id).id));
        EXPECT_NE(source.rawText.find(c.expectedBodyText), std::string::npos);
        // Decoding affects only the text and the headers; the raw data stays byte for byte what
        // the server holds.
        EXPECT_EQ(source.rawData, *server.model().rawOf(id));
        const std::pair<std::string, std::string> subject{"Subject", c.expectedSubject};
        // A folded header is joined with a single space, whether its second line began with a tab
        // or a space.
        const std::pair<std::string, std::string> folded{"X-Folded", "one two"};
        EXPECT_NE(std::ranges::find(source.headers, subject), source.headers.end());
        EXPECT_NE(std::ranges::find(source.headers, folded), source.headers.end());
        // The body line after the blank line must not end up as a header name.
        EXPECT_TRUE(std::ranges::none_of(source.headers, [](const auto& h) { return h.first == "K\xc3\xb6rper"; }));
    }
}

TEST_F(ReadingPath, SourceErrorsCarryTheirCodesAndTexts) {
    try {
        value(state->reading().loadMessageSource(UUID::random()));
        // Reached only if the call did not throw, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "no error";
    } catch (const ReadingState::MessageSourceError& error) {
        EXPECT_EQ(error.code(), 404);
        EXPECT_STREQ(error.what(), "This message is no longer on this computer.");
    }
    // The inputs break the encoding in three ways: a line feed in the middle, a character outside
    // the alphabet, and a length of five, whose last character holds only 6 bits and cannot
    // complete a byte.
    for (const std::string raw : {"QUJD\nREVG", "QUJD*", "QUJDR"}) {
        SCOPED_TRACE(raw);
        try {
            ReadingState::decodeMessageSource(raw);
            ADD_FAILURE() << "no error";
        } catch (const ReadingState::MessageSourceError& error) {
            EXPECT_EQ(error.code(), 422);
            EXPECT_STREQ(error.what(), "Gmail sent a source Nalvo could not read.");
        }
    }
    // Missing padding is accepted: three characters give two bytes, two give one, and four give
    // three.
    EXPECT_EQ(ReadingState::decodeMessageSource("QUI").rawData, "AB");
    EXPECT_EQ(ReadingState::decodeMessageSource("QQ").rawData, "A");
    EXPECT_EQ(ReadingState::decodeMessageSource("QUJD").rawData, "ABC");
    // The minus is index 62 in the URL variant of base64 and supplies the last bits of the closing
    // angle bracket. The backslash in the expected literal keeps the compiler from seeing a
    // trigraph.
    EXPECT_EQ(ReadingState::decodeMessageSource("Pz8-").rawData, "?\?>");
    // Decodes to the text A: b, which shows that a single header is recognised without a line end
    // or a blank line after it.
    EXPECT_EQ(ReadingState::decodeMessageSource("QTogYg").headers,
              (std::vector<std::pair<std::string, std::string>>{{"A", "b"}}));

    const auto id = add(plain("Plan"));
    syncInbox();
    // The request itself succeeds with status 200, so the error can only come from decoding the
    // raw field.
    server.addFault({.method = "GET", .pathPrefix = "/messages/" + id, .status = 200,
                     .body = R"({"id":")" + id + R"(","raw":"not base64!"})"});
    try {
        value(state->reading().loadMessageSource(stored(id).id));
        ADD_FAILURE() << "no error";
    } catch (const ReadingState::MessageSourceError& error) {
        EXPECT_EQ(error.code(), 422);
    }
    // Source errors reach the caller as exceptions and leave the status line alone.
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);

    state->reading().showMessageSource(stored(id).id);
    // Asking for the same message again leaves the window's id unchanged, but the token still
    // rises, so each request to show the source can be noticed.
    state->reading().showMessageSource(stored(id).id);
    EXPECT_EQ(state->reading().sourceWindowMessageID.get(), stored(id).id);
    EXPECT_EQ(state->reading().sourceWindowToken.get(), 2);
}

}  // namespace
}  // namespace nalvo::state
