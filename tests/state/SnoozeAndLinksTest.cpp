#include "MessageActionsFixture.h"

#include "labels/LabelDisplay.h"
#include "model/MailboxSelection.h"
#include "state/MessageLinkError.h"
#include "state/SnoozeStatusText.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Strings = std::vector<std::string>;

Instant instantOf(std::chrono::system_clock::time_point point) {
    return Instant(std::chrono::time_point_cast<Instant::Duration>(point));
}

// The message-actions fixture with the desktop hooks recorded.
class SnoozeAndLinks : public testing::MessageActionsFixture {
protected:
    void SetUp() override {
        MessageActionsFixture::SetUp();
        state.reset();
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL(), preferences);
        dependencies.accessTokens = [this](UUID id) { return tokenFor(id); };
        dependencies.hooks.activateApplication = [this] { ++activations; };
        dependencies.hooks.postBackFromSnoozeNotification = [this](model::MailMessage message) -> Task<void> {
            notified.push_back(message);
            co_return;
        };
        dependencies.hooks.writeLinkToClipboard = [this](MessageLinkPayloads payloads) { clipboard = payloads; };
        dependencies.hooks.shareFile = [this](std::filesystem::path file, std::optional<std::string> text) {
            shared.emplace_back(std::move(file), std::move(text));
        };
        dependencies.hooks.chooseAttachmentSaveURL = [this](std::string name, std::string type)
            -> Task<std::optional<std::filesystem::path>> {
            askedToSave.emplace_back(std::move(name), std::move(type));
            co_return saveAnswer;
        };
        dependencies.hooks.printDocument = [this](AppState::PlatformHooks::PrintRequest request) {
            printed.push_back(std::move(request));
        };
        state = std::make_unique<AppState>(std::move(dependencies));
        PropertyWriter::set(state->accountList().accounts, {a.account, b.account});
        PropertyWriter::set(state->accountList().hasLoadedAccounts, true);
    }

    void TearDown() override {
        if (const auto& loop = state->mailSync().backgroundRefreshTask.get()) loop->cancel();
        scheduler.runUntilIdle();
        MessageActionsFixture::TearDown();
    }

    Instant now() { return instantOf(scheduler.clock().wallNow()); }

    // Runs the task, moving the fake clock to the next timer whenever nothing else can run.
    void runAdvancing(Task<void> task) {
        bool done = false;
        spawn(scheduler, std::move(task), [&](TaskOutcome<void>) { done = true; });
        ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return done; }, 60s));
    }

    std::vector<test::GmailModelLabel> snoozedLabels(Mailbox& mailbox) {
        std::vector<test::GmailModelLabel> found;
        for (const auto& label : mailbox.model().labels())
            if (label.name == "Nalvo/Snoozed") found.push_back(label);
        return found;
    }

    std::size_t labelCreations(Mailbox& mailbox) { return mailbox.server.requestCount("POST", "/labels"); }

    // Renames the messages table behind the store's back, so reading a conversation fails.
    void hideMessagesTable(bool hidden) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folders.databaseFile().c_str(), &db), SQLITE_OK);
        const char* sql = hidden ? "ALTER TABLE messages RENAME TO messages_hidden"
                                 : "ALTER TABLE messages_hidden RENAME TO messages";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    std::vector<model::Snooze> storedSnoozes() { return state->messageStore().allSnoozes(); }

    // A message of its own conversation with the given Message-ID header.
    std::string addWithMessageID(Mailbox& mailbox, const std::string& header, Strings labels) {
        const std::string raw = "From: Sender <s@example.org>\r\nTo: " + mailbox.account.email +
                                "\r\nSubject: Linked\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: " +
                                header + "\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
        test::GmailAddOptions options;
        options.labelIds = std::move(labels);
        options.internalDateMs = 1704067200000 + std::int64_t{++mailbox.messages} * 60'000;
        return mailbox.model().addMessage(raw, options);
    }

    int activations = 0;
    std::vector<model::MailMessage> notified;
    std::optional<MessageLinkPayloads> clipboard;
    std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> shared;
    std::vector<std::pair<std::string, std::string>> askedToSave;
    std::optional<std::filesystem::path> saveAnswer;
    std::vector<AppState::PlatformHooks::PrintRequest> printed;
};


// One conversation: the label is created hidden, one request names every message
// of the conversation, the row holds the wake time, the row leaves the Inbox and
// the status names the time. Then two more conversations over both accounts: the
// label of account a is found in the store without another request.
TEST_F(SnoozeAndLinks, SnoozingOneAndSeveralConversations) {
    const auto x = addConversation(a, {{"INBOX"}, {"INBOX"}});
    const auto y = addMessage(a, {"INBOX"});
    const auto z = addMessage(b, {"INBOX"});
    syncBoth();
    syncConversation(a, x[0]);
    const Instant wake = now() + std::chrono::hours(26);

    run(state->actions().snoozeMessages({stored(a, x[1]), stored(a, x[0])}, wake));

    const auto labels = snoozedLabels(a);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].labelListVisibility, "labelHide");
    EXPECT_EQ(labels[0].messageListVisibility, "hide");
    const std::string label = labels[0].id;
    const auto requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (json{{"ids", {x[0], x[1]}}, {"addLabelIds", {label}}, {"removeLabelIds", {"INBOX"}}}));
    EXPECT_EQ(gmailLabels(a, x[0]), Strings{label});
    EXPECT_EQ(storedLabels(a, x[1]), Strings{label});
    ASSERT_EQ(state->actions().snoozes.get().size(), 1u);
    EXPECT_EQ(state->actions().snoozes.get()[0].gmailThreadId, stored(a, x[0]).gmailThreadId);
    EXPECT_EQ(state->actions().snoozes.get()[0].wakeAt.unixMilliseconds(), wake.unixMilliseconds());
    EXPECT_FALSE(isListed(a, x[0]));
    EXPECT_EQ(state->statusLine().statusMessage.get(), snoozedUntilText(wake, now()));
    EXPECT_FALSE(state->statusLine().statusIsError.get());
    const auto thread = model::MailThread::groupMessages({stored(a, x[0])}).front();
    EXPECT_EQ(state->actions().snoozeForThread(thread), state->actions().snoozes.get()[0].wakeAt);

    clearRequests();
    run(state->actions().snoozeMessages({stored(a, y), stored(b, z)}, wake));

    EXPECT_EQ(labelCreations(a), 0u);
    EXPECT_EQ(labelCreations(b), 1u);
    EXPECT_EQ(batchModifies(a).size(), 1u);
    EXPECT_EQ(batchModifies(b).size(), 1u);
    EXPECT_EQ(storedSnoozes().size(), 3u);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Snoozed 2 conversations");
    EXPECT_TRUE(state->mailboxList().threads.get().empty());
    expectStoreMatchesGmail();
}

TEST_F(SnoozeAndLinks, TheStatusNamesTheWakeTimeAndHowFarItIs) {
    const Instant now = Instant::fromUnixMilliseconds(1767225600000);  // 2026-01-01 00:00 UTC
    EXPECT_EQ(snoozedUntilText(now + std::chrono::hours(26), now, "en_US", "UTC"),
              "Snoozed until Jan 2, 2026, 2:00\u202FAM (tomorrow)");
    EXPECT_TRUE(snoozedUntilText(now + std::chrono::hours(3), now, "en_US", "UTC").ends_with("(in 3 hours)"));
    EXPECT_TRUE(snoozedUntilText(now - std::chrono::hours(2), now, "en_US", "UTC").ends_with("(2 hours ago)"));
}

// The label list cannot be read again after the label was made: the label is kept
// from the creation's answer, so the snoozed conversation never shows it as a chip.
TEST_F(SnoozeAndLinks, TheNewLabelIsKeptHiddenBeforeTheLabelsAreSyncedAgain) {
    const auto x = addMessage(a, {"INBOX", "UNREAD"});
    syncBoth();
    a.server.addFault({.method = "GET", .pathPrefix = "/labels", .status = 500});

    run(state->actions().snoozeMessages({stored(a, x)}, now() + std::chrono::hours(1)));

    const auto labels = snoozedLabels(a);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(storedSnoozes().size(), 1u);
    EXPECT_FALSE(state->statusLine().statusIsError.get());
    const auto& known = state->sidebar().labelsByAccount.get().at(a.account.id);
    const auto found = std::ranges::find(known, labels[0].id, &model::MailLabel::gmailLabelId);
    ASSERT_NE(found, known.end());
    EXPECT_EQ(found->name, "Nalvo/Snoozed");
    EXPECT_EQ(found->messageListVisibility, "hide");
    const auto chips = ui::chipItems(stored(a, x), state->sidebar().labelsByAccount.get(), true);
    EXPECT_TRUE(std::ranges::none_of(chips, [&](const ui::LabelChipItem& chip) {
        return chip.name == labels[0].id || chip.name == "Snoozed";
    }));
    // Nor in the sidebar's label list, where Gmail hides it too.
    const auto visible = state->sidebar().visibleLabelsByAccount();
    EXPECT_EQ(std::ranges::count(visible.at(a.account.id), labels[0].id, &model::MailLabel::gmailLabelId), 0);
}

// Two snoozes of one account started together, neither finding the label: one
// creation request, and both conversations carry that label.
TEST_F(SnoozeAndLinks, TheLabelIsCreatedOnceUnderARace) {
    const auto x = addMessage(a, {"INBOX"});
    const auto y = addMessage(a, {"INBOX"});
    syncBoth();
    const Instant wake = now() + std::chrono::hours(1);
    int done = 0;
    spawn(scheduler, state->actions().snoozeMessages({stored(a, x)}, wake), [&](TaskOutcome<void>) { ++done; });
    spawn(scheduler, state->actions().snoozeMessages({stored(a, y)}, wake), [&](TaskOutcome<void>) { ++done; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done == 2; }, 60s));

    EXPECT_EQ(labelCreations(a), 1u);
    const auto labels = snoozedLabels(a);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(gmailLabels(a, x), Strings{labels[0].id});
    EXPECT_EQ(gmailLabels(a, y), Strings{labels[0].id});
    EXPECT_EQ(storedSnoozes().size(), 2u);
    EXPECT_FALSE(state->statusLine().statusIsError.get());
}

// Gmail has the label but the store does not yet: the refused creation leads to a
// label sync and the label found by name.
TEST_F(SnoozeAndLinks, ALabelOnlyGmailKnowsIsFoundAfterALabelSync) {
    const auto x = addMessage(b, {"INBOX"});
    syncBoth();
    const std::string existing = b.model().addUserLabel("Nalvo/Snoozed", std::nullopt, std::nullopt, "labelHide", "hide");
    clearRequests();

    run(state->actions().snoozeMessages({stored(b, x)}, now() + std::chrono::hours(1)));

    EXPECT_EQ(labelCreations(b), 1u);
    EXPECT_EQ(snoozedLabels(b).size(), 1u);
    EXPECT_EQ(gmailLabels(b, x), Strings{existing});
    EXPECT_EQ(storedSnoozes().size(), 1u);
    EXPECT_FALSE(state->statusLine().statusIsError.get());
}

// The Gmail change fails after the row was written: the row goes again, nothing is
// hidden, and the banner names the subject. A missing token fails the same way
// before anything is written.
TEST_F(SnoozeAndLinks, AFailedSnoozeLeavesNothingHidden) {
    const auto x = addMessage(a, {"INBOX"});
    syncBoth();
    a.server.addFault({.method = "POST", .pathPrefix = "/messages/batchModify", .status = 500});

    run(state->actions().snoozeMessages({stored(a, x)}, now() + std::chrono::hours(1)));

    EXPECT_TRUE(storedSnoozes().empty());
    EXPECT_TRUE(state->actions().snoozes.get().empty());
    EXPECT_EQ(gmailLabels(a, x), Strings{"INBOX"});
    EXPECT_EQ(storedLabels(a, x), Strings{"INBOX"});
    EXPECT_TRUE(isListed(a, x));
    EXPECT_EQ(state->statusLine().statusMessage.get(),
              "Could not snooze \u201CMessage token-a-1\u201D: Gmail is temporarily unavailable. Try again shortly.");
    EXPECT_TRUE(state->statusLine().statusIsError.get());

    a.server.clearFaults();
    lostTokens.insert(a.account.id);
    clearRequests();
    run(state->actions().snoozeMessages({stored(a, x)}, now() + std::chrono::hours(1)));
    EXPECT_TRUE(batchModifies(a).empty());
    EXPECT_TRUE(storedSnoozes().empty());
    EXPECT_TRUE(state->statusLine().statusIsError.get());
}

// The background loop wakes the conversation in the first pass after its time: the
// Inbox comes back, the newest message alone is marked unread, one notification.
TEST_F(SnoozeAndLinks, ADueSnoozeWakesInTheBackgroundPass) {
    const auto x = addConversation(a, {{"INBOX"}, {"INBOX"}, {"INBOX"}});
    syncBoth();
    syncConversation(a, x[0]);
    run(state->actions().snoozeMessages({stored(a, x[0])}, now() + std::chrono::seconds(90)));
    const std::string label = snoozedLabels(a).at(0).id;
    clearRequests();

    state->mailSync().startBackgroundRefresh();
    ASSERT_TRUE(scheduler.runUntil([&] { return tokenRequests[b.account.id] > 0; }, 30s));
    scheduler.runUntilIdle();
    EXPECT_TRUE(batchModifies(a).empty());  // not yet due
    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return notified.size() == 1; }, 60s));
    scheduler.runUntilIdle();

    const auto requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (json{{"ids", {x[0], x[1], x[2]}}, {"addLabelIds", {"INBOX"}}, {"removeLabelIds", {label}}}));
    EXPECT_EQ(requests[1], (json{{"ids", {x[2]}}, {"addLabelIds", {"UNREAD"}}, {"removeLabelIds", json::array()}}));
    EXPECT_EQ(notified[0].gmailMessageId, x[2]);
    EXPECT_EQ(gmailLabels(a, x[2]), (Strings{"INBOX", "UNREAD"}));
    EXPECT_EQ(gmailLabels(a, x[0]), Strings{"INBOX"});
    EXPECT_TRUE(stored(a, x[2]).isUnread);
    EXPECT_TRUE(storedSnoozes().empty());
    EXPECT_TRUE(state->actions().snoozes.get().empty());
    EXPECT_TRUE(isListed(a, x[0]));
}

// A one-message conversation snoozed from All Inboxes a minute ahead: when it wakes it
// is back in the open list at once, unread, and the store holds it in the Inbox (the
// unread mark must not put back the labels it had while it slept).
TEST_F(SnoozeAndLinks, AWokenConversationShowsInTheOpenListWhenItWakes) {
    const auto x = addMessage(a, {"INBOX"});
    const auto y = addMessage(a, {"INBOX"});
    syncBoth();
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    ASSERT_TRUE(isListed(a, x));
    run(state->actions().snoozeMessages({stored(a, x)}, now() + std::chrono::minutes(1)));
    const std::string label = snoozedLabels(a).at(0).id;
    EXPECT_FALSE(isListed(a, x));
    EXPECT_TRUE(isListed(a, y));

    state->mailSync().startBackgroundRefresh();
    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return notified.size() == 1; }, 120s));
    scheduler.runUntilIdle();
    EXPECT_TRUE(storedSnoozes().empty());
    EXPECT_EQ(storedLabels(a, x), (Strings{"INBOX", "UNREAD"}));
    EXPECT_TRUE(isListed(a, x)) << "the woken conversation is missing from All Inboxes";
    EXPECT_TRUE(listedThread(a, x).messages.front().isUnread);
    expectStoreMatchesGmail();
}

// A reply put the conversation back into the Inbox before its time: the snooze ends
// quietly. Unsnoozing ends it the same way; a conversation without a snooze is left.
TEST_F(SnoozeAndLinks, AConversationBackInTheInboxEndsQuietly) {
    const auto x = addMessage(a, {"INBOX"});
    const auto y = addMessage(a, {"INBOX"});
    syncBoth();
    const Instant wake = now() + std::chrono::hours(5);
    run(state->actions().snoozeMessages({stored(a, x), stored(a, y)}, wake));
    const std::string label = snoozedLabels(a).at(0).id;
    a.model().modifyLabels(x, {"INBOX"}, {});
    run(state->syncService().syncInbox(a.account));
    clearRequests();

    run(state->actions().wakeDueSnoozes());

    auto requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (json{{"ids", {x}}, {"addLabelIds", {"INBOX"}}, {"removeLabelIds", {label}}}));
    EXPECT_TRUE(notified.empty());
    EXPECT_FALSE(stored(a, x).isUnread);
    ASSERT_EQ(storedSnoozes().size(), 1u);  // y still sleeps

    const auto thread = model::MailThread::groupMessages({stored(a, y)}).front();
    clearRequests();
    run(state->actions().unsnoozeMessage(thread));
    requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["addLabelIds"], json{"INBOX"});
    EXPECT_TRUE(notified.empty());
    EXPECT_TRUE(storedSnoozes().empty());

    clearRequests();
    run(state->actions().unsnoozeMessage(thread));
    EXPECT_TRUE(a.server.requests().empty());
    expectStoreMatchesGmail();
}

// A conversation that cannot be read is skipped, never deleted; the next pass that
// can read it wakes it. A wake time equal to the pass's instant counts as due.
TEST_F(SnoozeAndLinks, AFailedReadSkipsTheWake) {
    const auto x = addMessage(a, {"INBOX"});
    syncBoth();
    run(state->actions().snoozeMessages({stored(a, x)}, now()));
    clearRequests();

    hideMessagesTable(true);
    run(state->actions().wakeDueSnoozes());
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_EQ(storedSnoozes().size(), 1u);

    hideMessagesTable(false);
    run(state->actions().wakeDueSnoozes());
    EXPECT_EQ(batchModifies(a).size(), 2u);
    EXPECT_EQ(notified.size(), 1u);
    EXPECT_TRUE(storedSnoozes().empty());
}

// Links: the Part's character set, one header request per message, the error for a
// message without a Message-ID, the Gmail address, the clipboard payloads.
TEST_F(SnoozeAndLinks, MakingAndCopyingLinks) {
    const auto odd = addWithMessageID(a, "<odd/id%;+ x@example.org>", {"INBOX"});
    const auto none = addWithMessageID(a, "<>", {"INBOX"});
    syncBoth();
    clearRequests();

    const std::string link = run(state->reading().messageLink(stored(a, odd)));
    EXPECT_EQ(link, "nalvo://message/odd%2Fid%25%3B+%20x@example.org");
    EXPECT_EQ(run(state->reading().messageLink(stored(a, odd))), link);
    EXPECT_EQ(a.server.requestCount("GET", "/messages/" + odd), 1u);
    EXPECT_EQ(state->reading().rfc822MessageIDs.get().at(stored(a, odd).id), "odd/id%;+ x@example.org");

    try {
        run(state->reading().messageLink(stored(a, none)));
        ADD_FAILURE() << "a message without a Message-ID has no link";
    } catch (const MessageLinkError& error) {
        EXPECT_STREQ(error.what(), "This message has no Message-ID.");
        EXPECT_EQ(gmail::userFacingErrorMessage(std::make_exception_ptr(error)), "This message has no Message-ID.");
    }

    EXPECT_EQ(state->reading().gmailWebURL(stored(a, odd)), "https://mail.google.com/mail/u/a@example.com/#all/" + odd);
    auto orphan = stored(a, odd);
    orphan.accountId = UUID::random();
    EXPECT_EQ(state->reading().gmailWebURL(orphan), std::nullopt);

    state->reading().copyLinkToClipboard(link, "Q&A \"now\"");
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(*clipboard, messageLinkPayloads(link, "Q&A \"now\""));
    EXPECT_EQ(clipboard->html, "<a href=\"" + link + "\">Q&amp;A &quot;now&quot;</a>");
    EXPECT_EQ(clipboard->plainText, link);

    // The commands: a link without a Message-ID leaves the clipboard as it was.
    const auto before = *clipboard;
    run(state->compose().copyMessageLink(stored(a, none)));
    EXPECT_EQ(*clipboard, before);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Could not copy the link: This message has no Message-ID.");
    run(state->compose().copyMessageLink(stored(a, odd)));
    EXPECT_EQ(clipboard->plainText, link);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Nalvo link copied");
    state->compose().copyGmailLink(orphan);  // account gone: nothing at all
    EXPECT_EQ(clipboard->plainText, link);
    state->compose().copyGmailLink(stored(a, odd));
    EXPECT_EQ(clipboard->plainText, "https://mail.google.com/mail/u/a@example.com/#all/" + odd);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Gmail link copied");
}

// Sharing offers the .eml file with the subject and the message link beside it; a
// message without a Message-ID is shared as the file alone, with nothing reported.
TEST_F(SnoozeAndLinks, SharingCarriesTheSubjectAndTheLink) {
    const auto linked = addWithMessageID(a, "<share@example.org>", {"INBOX"});
    const auto none = addWithMessageID(a, "<>", {"INBOX"});
    syncBoth();

    run(state->compose().shareMessage(stored(a, linked)));
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].first.filename(), "Linked.eml");
    EXPECT_TRUE(std::filesystem::exists(shared[0].first));
    EXPECT_EQ(shared[0].second, "Linked\nnalvo://message/share@example.org");

    run(state->compose().shareMessage(stored(a, none)));
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1].second, std::nullopt);
    EXPECT_FALSE(state->statusLine().statusIsError.get());
}

// Printing fetches every body and hands one document to the printer; a PDF asks
// where first, and a cancelled question prints nothing.
TEST_F(SnoozeAndLinks, PrintingAndPDFsCarryEveryMessage) {
    const auto first = addMessage(a, {"INBOX"});
    const auto second = addMessage(b, {"INBOX"});
    syncBoth();
    const std::vector messages{stored(a, first), stored(b, second)};

    run(state->compose().printMessages(messages, true));
    ASSERT_EQ(askedToSave.size(), 1u);
    EXPECT_EQ(askedToSave[0], std::pair(std::string("2024-01-01 Message token-a-1.pdf"), std::string("application/pdf")));
    EXPECT_TRUE(printed.empty());

    saveAnswer = dir.path() / "two.pdf";
    run(state->compose().printMessages(messages, true));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].pdfFile, saveAnswer);
    EXPECT_EQ(printed[0].title, "Message token-a-1");
    for (const auto* text : {"Message token-a-1", "Body token-a-1", "Body token-b-1", "Sender token-b-1 &lt;token-b-1@example.org&gt;"})
        EXPECT_NE(printed[0].document.find(text), std::string::npos) << text;

    // To the printer: no question, no file.
    run(state->compose().printMessages({stored(a, first)}, false));
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(askedToSave.size(), 2u);
    EXPECT_EQ(printed[1].pdfFile, std::nullopt);
    EXPECT_EQ(printed[1].document.find("Body token-b-1"), std::string::npos);
}

TEST_F(SnoozeAndLinks, ReadingLinks) {
    struct Case {
        std::string url;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"nalvo://message/odd%2Fid%25%3B+@example.org", "odd/id%;+@example.org"},
        {"nalvo://message/odd%2Fid%25%3B+%20x@example.org", std::nullopt},  // white space
        {"NALVO://Message/abc@example.org", "abc@example.org"},
        {"nalvo://message//abc@example.org/", "abc@example.org"},
        {"nalvo://message/abc%252F@x", "abc%2F@x"},  // decoded once only
        {"nalvo://other/abc@example.org", std::nullopt},
        {"mailto:abc@example.org", std::nullopt},
        {"nalvo://message/", std::nullopt},
        {"nalvo://message/a%22%20OR%20in:inbox", std::nullopt},
        {"nalvo://message/a%20b", std::nullopt},
        {"nalvo://message/a)b", std::nullopt},
        {"nalvo://message/a%0Ab", std::nullopt},
        {"nalvo://message/a%E0", std::nullopt},
        {"nalvo://message/a%zz", std::nullopt},
        {"nalvo://message/" + std::string(999, 'x'), std::nullopt},
        {"nalvo://message/" + std::string(998, 'x'), std::string(998, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        EXPECT_EQ(ReadingState::messageIDFromLink(c.url), c.id);
    }

    // A hostile link does nothing at all.
    EXPECT_FALSE(state->reading().openMessageLinkURL("nalvo://message/x%22%20OR%20in:inbox"));
    scheduler.runUntilIdle();
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_TRUE(b.server.requests().empty());
}

// An Inbox message of an account in All Inboxes, opened before the accounts are
// loaded: the search waits for them, All Inboxes is shown and its row selected.
TEST_F(SnoozeAndLinks, OpeningALinkToAnInboxMessage) {
    addMessage(a, {"INBOX"});
    const auto linked = addWithMessageID(a, "<inbox/linked@example.org>", {"INBOX"});
    PropertyWriter::set(state->mailboxList().mailboxSelection, model::MailboxSelection::account(b.account.id));
    PropertyWriter::set(state->accountList().hasLoadedAccounts, false);

    ASSERT_TRUE(state->reading().openMessageLinkURL(ReadingState::kMessageLinkPrefix.data() +
                                                    std::string("inbox%2Flinked@example.org")));
    EXPECT_EQ(activations, 1);
    scheduler.advance(5s);
    scheduler.runUntilIdle();
    EXPECT_EQ(a.server.requestCount("GET", "/messages"), 0u);
    PropertyWriter::set(state->accountList().hasLoadedAccounts, true);
    ASSERT_TRUE(
        scheduler.runUntilAdvancing([&] { return !state->mailboxList().selectedMessageIDs.get().empty(); }, 30s));

    Strings queries;
    for (const auto& request : a.server.requests())
        for (const auto& q : request.queryValues("q")) queries.push_back(q);
    EXPECT_EQ(queries, Strings{"rfc822msgid:\"inbox/linked@example.org\" in:anywhere"});
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(),
              model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    const UUID id = model::stableMessageID(a.account.id, linked);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{id});
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), id);
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);
    EXPECT_FALSE(state->mailboxList().messageListFocusShouldSelectRow.get());
    EXPECT_EQ(state->mailboxList().messageListFocusToken.get(), 1);
    scheduler.runUntilIdle();
    EXPECT_EQ(state->reading().rfc822MessageIDs.get().at(id), "inbox/linked@example.org");
}

// An archived message is found through search mode, polled on the fake clock; an id
// no account knows says so.
TEST_F(SnoozeAndLinks, OpeningALinkToAnArchivedOrUnknownMessage) {
    const auto linked = addWithMessageID(b, "<archived@example.org>", {});

    runAdvancing(state->reading().openMessageLink("archived@example.org"));

    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_EQ(state->search().searchQuery.get(), "rfc822msgid:\"archived@example.org\" in:anywhere");
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(),
              std::set<UUID>{model::stableMessageID(b.account.id, linked)});

    runAdvancing(state->reading().openMessageLink("nobody@example.org"));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "This message is not in any of your accounts.");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
}

}  // namespace
}  // namespace nalvo::state
