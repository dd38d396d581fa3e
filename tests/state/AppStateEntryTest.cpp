/*
 * Tests the ways into the app: the launch, mail links, deep links, new messages, the settings page
 * and zoom, together with the cached list shown before the launch. Accounts are seeded straight
 * into the database, and the state learns of them through launch(), a reload or a cached read;
 * where a test needs a certain starting point, PropertyWriter sets a published property directly.
 * Order matters for links: one that comes before the accounts are loaded is kept until launch()
 * has loaded them, while a later one acts at once. The checks read the open drafts, the status
 * line, the pending requests and the number of requests that reached the Gmail test server.
 */
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/MessageStore.h"
#include "model/MailAddress.h"
#include "model/StableMessageID.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>

namespace nalvo::state {
namespace {

class EntryOperations : public testing::AppStateFixture {
protected:
    // Writes only to the database, so a state that is already running does not list the account
    // until it loads accounts or the test sets the list. The id is random, and the returned copy
    // is what tests use to refer to the row.
    model::MailAccount seedAccount(const std::string& email, std::int64_t sortOrder) {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = email;
        account.sortOrder = sortOrder;
        account.createdAt = Instant::now();
        store::AccountStore(store::sharedDatabase(folders)).upsertAccount(account);
        return account;
    }

    // Dereferences the parse result unchecked, so the link has to be one that parses. Links meant
    // to be refused go through openMailtoURL() instead.
    static model::MailtoLink link(const std::string& url) { return *model::MailtoLink::fromURL(url); }
};

// There is room for one waiting link, so a later one replaces it. With two links received before
// the launch, only the second becomes a draft.
TEST_F(EntryOperations, AMailLinkBeforeTheAccountsLoadWaitsAndOnlyTheLaterOneOpens) {
    const auto first = seedAccount("ada@example.com", 0);
    seedAccount("grace@example.com", 1);
    AppState& state = make();
    // The launch's sync needs no answer here: without tokens it fails and is logged.
    state.receiveMailtoLink(link("mailto:one@example.org"));
    state.receiveMailtoLink(link("mailto:two@example.org?cc=c@example.org&bcc=b@example.org&subject=Hi&body=Line"));
    EXPECT_TRUE(state.compose().openComposes.get().empty());

    runBlocking(scheduler, state.launch());
    EXPECT_TRUE(state.accountList().hasLoadedAccounts.get());
    // The waiting link is cleared once used, so it cannot open a second time.
    EXPECT_EQ(state.pendingMailtoLink.get(), std::nullopt);
    ASSERT_EQ(state.compose().openComposes.get().size(), 1u);
    const auto& draft = state.compose().openComposes.get().begin()->second;
    EXPECT_EQ(state.compose().composeWindowDraftID.get(), draft.id);
    EXPECT_EQ(state.compose().composeWindowToken.get(), 1);
    EXPECT_EQ(draft.accountId, first.id);  // the first account in the user's order
    EXPECT_EQ(draft.to, "two@example.org");
    EXPECT_EQ(draft.cc, "c@example.org");
    EXPECT_EQ(draft.bcc, "b@example.org");
    EXPECT_EQ(draft.subject, "Hi");
    EXPECT_EQ(draft.bodyPlain, "Line");

    // Once loaded, a link composes at once, for the account of the mailbox shown.
    const auto second = state.accountList().accounts.get().at(1).id;
    // Shows the second account's mailbox, to tell the account of the mailbox from the first
    // account, which the waiting link fell back to.
    PropertyWriter::set(state.mailboxList().mailboxSelection, model::MailboxSelection::account(second));
    state.receiveMailtoLink(link("mailto:three@example.org"));
    EXPECT_EQ(state.compose().openComposes.get().size(), 2u);
    // With two drafts open, the new one is looked up by the window's draft id, because the
    // collection is keyed by id and its order does not tell which draft came last. The token rises
    // by one for each window asked for, here from 1 to 2.
    EXPECT_EQ(state.compose().openComposes.get().at(*state.compose().composeWindowDraftID.get()).accountId, second);
    EXPECT_EQ(state.compose().composeWindowToken.get(), 2);
}

// A mail link's message is signed as a new one is: its text first, the signature under it.
TEST_F(EntryOperations, AMailLinkIsSignedAsANewMessage) {
    auto account = seedAccount("ada@example.com", 0);
    // The entity tells the two bodies apart: the HTML body must keep "&amp;", while the plain one
    // must show "&".
    account.localSignatureHTML = "<b>Ada</b> &amp; co";
    // The same id is written again, so this updates the seeded row and adds no second account.
    store::AccountStore(store::sharedDatabase(folders)).upsertAccount(account);
    AppState& state = make();
    runBlocking(scheduler, state.launch());
    // Finds the new draft as the one whose id was not there before. The earlier drafts are copied
    // first, since receiving the link changes the collection.
    const auto opened = [&](const std::string& url) {
        const auto before = state.compose().openComposes.get();
        state.receiveMailtoLink(link(url));
        for (const auto& [id, draft] : state.compose().openComposes.get())
            if (!before.contains(id)) return draft;
        // Records the failure and returns an empty draft, so the test goes on to its other checks
        // instead of reading a draft that does not exist.
        ADD_FAILURE() << url;
        return ComposeDraft{};
    };
    const auto bare = opened("mailto:one@example.org");
    EXPECT_TRUE(bare.isRichBody);
    EXPECT_EQ(bare.bodyPlain, "\n\nAda & co");
    EXPECT_EQ(bare.bodyHTML, "<br><br><b>Ada</b> &amp; co");
    // Without any text in the link the whole body is prefilled signature, including the two breaks
    // that leave room to write above it.
    EXPECT_EQ(bare.prefilledSignatureHTML, bare.bodyHTML);

    // The escapes decode to "Hi <team>", a line break and "Monday". In the HTML body the angle
    // brackets must then be escaped and the line break turned into <br>, or "<team>" would be read
    // as a tag.
    const auto withText = opened("mailto:two@example.org?body=Hi%20%3Cteam%3E%0AMonday");
    EXPECT_TRUE(withText.isRichBody);
    EXPECT_EQ(withText.bodyPlain, "Hi <team>\nMonday\n\nAda & co");
    EXPECT_EQ(withText.bodyHTML, "Hi &lt;team&gt;<br>Monday<br><br><b>Ada</b> &amp; co");
    // Covers the signature and its leading breaks but not the link's text, which is why this body
    // counts as having content.
    EXPECT_EQ(withText.prefilledSignatureHTML, "<br><br><b>Ada</b> &amp; co");
    EXPECT_FALSE(withText.bodyIsEffectivelyEmpty());
}

// Here the launch has already finished, so the link does not wait for accounts; with none to send
// from, it gives an error and no draft.
TEST_F(EntryOperations, AMailLinkWithoutAccountsSaysWhatToDo) {
    AppState& state = make();
    runBlocking(scheduler, state.launch());
    state.receiveMailtoLink(link("mailto:one@example.org"));
    EXPECT_TRUE(state.compose().openComposes.get().empty());
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Add an account before composing mail.");
    EXPECT_TRUE(state.statusLine().statusIsError.get());
}

// A refused link opens nothing and says why, naming the field but none of its text;
// an accepted one gives each of its addresses a recipient of its own.
TEST_F(EntryOperations, AMailLinkIsRefusedWithItsReasonOrOpenedAddressByAddress) {
    seedAccount("ada@example.com", 0);
    AppState& state = make();
    runBlocking(scheduler, state.launch());
    std::string manyRecipients = "mailto:";
    // Runs to 100 inclusive and so makes 101 addresses, one more than allowed, with a comma before
    // each but the first.
    for (int i = 0; i <= 100; ++i) manyRecipients += (i ? "," : "") + std::to_string(i) + "@x.example";
    const std::string tooLong = "mailto:a@x.example?body=" + std::string(70 * 1024, 'a');
    // Each case reaches its own reason. The first decodes to a quoted address as display name
    // before the real one in angle brackets; %0D%0A is a line break that would begin a Bcc header;
    // %FF can never occur in UTF-8; %EF%BC%A0 is the full-width at sign. The array keeps only
    // pointers, so manyRecipients and tooLong must outlive it.
    const struct {
        const char* url;
        const char* said;
    } refused[] = {
        {"mailto:%22ceo@corp.example%22%20%3Cevil@example.net%3E?subject=Quarterly%20numbers",
         "Could not open the mail link: its To field holds a display name or angle brackets, which can hide where the "
         "mail goes. A mail link may only give bare addresses."},
        {"mailto:a@x.com?cc=b@y.com%0D%0ABcc:%20c@z.com",
         "Could not open the mail link: its Cc field holds a control character."},
        {"mailto:a@x.com?subject=%FF", "Could not open the mail link: its subject field holds a broken escape or text "
                                       "that is not UTF-8."},
        {"mailto:ceo%EF%BC%A0corp.example.quarterly.numbers@evil.net",
         "Could not open the mail link: its To field holds an address with an invisible or direction-changing "
         "character, or a character that only looks like \"@\" or \".\", which can hide where the mail goes."},
        {manyRecipients.c_str(), "Could not open the mail link: it names more than 100 recipients."},
        {tooLong.c_str(), "Could not open the mail link: it is longer than 64 KB."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        // Clears the message of the case before, so it cannot pass for this one's.
        state.statusLine().dismissStatus();
        state.openMailtoURL(c.url);
        EXPECT_TRUE(state.compose().openComposes.get().empty());
        EXPECT_EQ(state.statusLine().statusMessage.get(), c.said);
        EXPECT_TRUE(state.statusLine().statusIsError.get());
    }

    // A quote in one address cannot swallow the next: two recipients, the first invalid.
    state.statusLine().dismissStatus();
    // The escaped quote is never closed. Were both To values read as one quoted text, the second
    // address could vanish into the first; it has to stay visible as a recipient of its own.
    state.openMailtoURL("mailto:%22ceo@corp.example?to=evil@example.net");
    ASSERT_EQ(state.compose().openComposes.get().size(), 1u);
    const auto& draft = state.compose().openComposes.get().begin()->second;
    EXPECT_EQ(model::parseRecipientList(draft.to),
              (std::vector<model::MailAddress>{{std::nullopt, "\"ceo@corp.example"}, {std::nullopt, "evil@example.net"}}));
    // An accepted link leaves the status empty, even though one of its addresses is not valid.
    EXPECT_EQ(state.statusLine().statusMessage.get(), std::nullopt);
}

TEST_F(EntryOperations, TheLaunchsOneTimeStepsRunOncePerProcess) {
    seedAccount("ada@example.com", 0);
    AppState& state = make();
    runBlocking(scheduler, state.launch());
    const auto requests = gmailServer.requestCount();
    // An emptied list works as a probe: if the second launch loaded accounts again, the seeded one
    // would be back.
    PropertyWriter::set(state.accountList().accounts, {});  // a second run must not load (or sync) again
    runBlocking(scheduler, state.launch());
    EXPECT_TRUE(state.accountList().accounts.get().empty());
    EXPECT_EQ(gmailServer.requestCount(), requests);
}

// Before the first frame the list reads only its newest conversations, each as whole as the
// full list has it; the launch brings the rest at once. A list whose tabs count unread
// conversations of the whole list reads it whole.
TEST_F(EntryOperations, TheCachedListShowsItsNewestConversationsWholeAndTheLaunchTheRest) {
    const auto account = seedAccount("ada@example.com", 0);
    {
        store::MessageStore messages(store::sharedDatabase(folders));
        // Gives the account its INBOX label, which every message below carries.
        messages.replaceLabels({{UUID::random(), account.id, "INBOX", "INBOX", "system"}}, account.id);
        std::vector<model::MailMessage> cached;
        const auto now = Instant::now();
        // Builds one cached message. Messages with the same conversation number share a thread id,
        // and a larger age means an older message. Every third conversation is unread, from 0 to
        // 69, so the unread counts compared below have something to count.
        const auto add = [&](const std::string& id, int conversation, std::chrono::minutes age) {
            model::MailMessage message;
            message.gmailMessageId = id;
            message.id = model::stableMessageID(account.id, id);
            message.accountId = account.id;
            message.gmailThreadId = "t" + std::to_string(conversation);
            message.subject = "Conversation " + std::to_string(conversation);
            message.senderEmail = "grace@example.com";
            message.internalDate = now - age;
            message.isUnread = conversation % 3 == 0;
            message.labelIds = {"INBOX"};
            cached.push_back(message);
        };
        // 70 conversations; the newest ten have an earlier message below all of them.
        for (int i = 0; i < 70; ++i) add("m" + std::to_string(i), i, std::chrono::minutes(i));
        // These are 500 to 509 minutes old, while the oldest of the others is 69. Reading just the
        // newest messages would miss them and show the first ten conversations with one message
        // instead of two.
        for (int i = 0; i < 10; ++i) add("r" + std::to_string(i), i, std::chrono::minutes(500 + i));
        messages.upsertMessages(cached);
    }
    // Reduces the list to thread ids and message counts in order, so one comparison covers which
    // conversations are shown, their order and whether each is whole.
    const auto summary = [](const std::vector<model::MailThread>& threads) {
        std::vector<std::pair<std::string, std::size_t>> result;
        for (const auto& thread : threads) result.emplace_back(thread.id, thread.messages.size());
        return result;
    };
    AppState& state = make();
    state.accountList().reloadAccounts();
    state.mailboxList().reloadMailbox();
    const auto whole = summary(state.mailboxList().threads.get());
    const auto counts = state.mailboxList().inboxCategoryUnreadCounts();
    ASSERT_EQ(whole.size(), 70u);
    ASSERT_EQ(whole.front().second, 2u);
    // Empties the threads, messages and accounts first, so everything in the result was read by
    // showCachedMailbox() itself.
    const auto showCached = [&](bool categories) {
        PropertyWriter::set(state.preferences().showInboxCategories, categories);
        PropertyWriter::set(state.mailboxList().threads, {});
        PropertyWriter::set(state.mailboxList().messages, {});
        PropertyWriter::set(state.accountList().accounts, {});
        state.showCachedMailbox();
        return summary(state.mailboxList().threads.get());
    };

    // With inbox categories on, the tabs show unread counts taken from the list, so a shortened
    // list would give wrong numbers; all 70 conversations have to be there.
    EXPECT_EQ(showCached(true), whole);
    EXPECT_EQ(state.mailboxList().inboxCategoryUnreadCounts(), counts);

    const auto first = showCached(false);
    ASSERT_EQ(first.size(), MailboxList::firstPageConversations);
    // The short list must be the start of the full one, with the same number of messages in each
    // conversation.
    EXPECT_TRUE(std::ranges::equal(first, whole | std::views::take(first.size())));

    // The state still holds only the first page here, so the full list afterwards is the launch's
    // work.
    runBlocking(scheduler, state.launch());
    EXPECT_EQ(summary(state.mailboxList().threads.get()), whole);
}

TEST_F(EntryOperations, DeepLinksOpenUsableMessageIDsAndIgnoreHostileOnes) {
    AppState& state = make();
    const std::string tooLong = "nalvo://message/" + std::string(10'000, 'a') + "%40example.com";
    // A missing id means the link is refused. Accepted links show what is tolerated: scheme and
    // host in any letter case, extra slashes around the id, and one layer of percent encoding. For
    // example, "abc%2522" decodes once to "abc%22", which still holds an escape, and is refused.
    const struct {
        std::string url;
        std::optional<std::string> id;
    } cases[] = {
        {"nalvo://message/%3Cabc%40example.com%3E", "<abc@example.com>"},
        {"nalvo://MESSAGE//abc%40example.com//", "abc@example.com"},
        {"NALVO://message/plain-id@host", "plain-id@host"},
        {"nalvo://message/", std::nullopt},
        {"nalvo://message", std::nullopt},
        {"nalvo://thread/abc%40example.com", std::nullopt},
        {"nalvo:message/abc", std::nullopt},
        // Search operators, quotes, a second layer of encoding, control characters, size.
        {"nalvo://message/x%20OR%20in%3Aanywhere", std::nullopt},
        {"nalvo://message/x%22%20in%3Atrash%20%22", std::nullopt},
        {"nalvo://message/abc%2522%40example.com", std::nullopt},
        {"nalvo://message/abc%0A%40example.com", std::nullopt},
        {"nalvo://message/abc%00", std::nullopt},
        {tooLong, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        // Cleared for each case, so a refused link cannot seem to have kept the id of the one
        // before.
        PropertyWriter::set(state.pendingDeepLinkMessageID, std::nullopt);
        const int before = activateCalls;
        state.handleDeepLink(c.url);
        EXPECT_EQ(state.pendingDeepLinkMessageID.get(), c.id);
        // The counter runs through all cases, so the difference is compared: an accepted link
        // activates the app exactly once, a refused one not at all.
        EXPECT_EQ(activateCalls - before, c.id ? 1 : 0);
    }
    // The lookups that started wait for the accounts; none reached Gmail.
    scheduler.cancelAndDrain();
    // Counted after the lookups have been cancelled and drained, so none is left that could still
    // send a request.
    EXPECT_EQ(gmailServer.requestCount(), 0u);
}

TEST_F(EntryOperations, ZoomStepsAlongTheLevelsOfTheKeyWindow) {
    AppState& state = make();
    // The zoom stays within 80 and 200 whatever the step, and a step of 0 goes back to 100. Steps
    // count levels, not percent: three up from 90 pass 100 and 110 and end at 125. A value between
    // levels is allowed too, and one step up from 95 gives 110.
    const struct {
        std::int64_t from;
        std::int64_t step;
        std::int64_t to;
    } cases[] = {{200, +1, 200}, {80, -1, 80}, {95, +1, 110}, {175, 0, 100}, {90, +3, 125}, {100, -100, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.step));
        PropertyWriter::set(state.preferences().readingZoomPercent, c.from);
        state.adjustZoom(c.step, false);
        EXPECT_EQ(state.preferences().readingZoomPercent.get(), c.to);
    }
    // The second argument picks the compose window's zoom instead of the reading zoom used above.
    state.adjustZoom(-1, true);
    EXPECT_EQ(state.preferences().composeZoomPercent.get(), 90);
    // The new value is also written to the stored preferences; the fallback of 0 makes a missing
    // key fail the check.
    EXPECT_EQ(storedPreferences().value("nalvo.composeZoomPercent", 0), 90);
}

TEST_F(EntryOperations, NewMessagesFallBackToTheDefaultAccount) {
    AppState& state = make();
    state.composeNewMessage(std::nullopt);
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Add an account before composing mail.");
    EXPECT_TRUE(state.compose().openComposes.get().empty());

    const auto first = seedAccount("ada@example.com", 0);
    // The seeded row is not in the running state's list, so the list is set by hand.
    PropertyWriter::set(state.accountList().accounts, {first});
    // An id that matches no account falls back to the first one, just as giving none would,
    // instead of failing.
    state.composeNewMessage(UUID::random());
    ASSERT_EQ(state.compose().openComposes.get().size(), 1u);
    const auto& draft = state.compose().openComposes.get().begin()->second;
    EXPECT_EQ(draft.accountId, first.id);
    EXPECT_TRUE(draft.to.empty());
    EXPECT_EQ(draft.mode, ComposeMode::newMessage);
}

TEST_F(EntryOperations, SettingsKeepTheSelectionOnceAndOpeningAMessageDropsIt) {
    AppState& state = make();
    const UUID selected = UUID::random();
    PropertyWriter::set(state.mailboxList().selectedMessageIDs, {selected});
    PropertyWriter::set(state.mailboxList().lastSelectedMessageID, selected);
    state.showSettings();
    // Changes the selection while settings are shown. If the second showSettings() saved again,
    // this id would replace the one the user had before settings opened.
    PropertyWriter::set(state.mailboxList().selectedMessageIDs, {UUID::random()});
    state.showSettings();  // already shown: nothing saved again
    ASSERT_TRUE(state.mailboxList().selectionBeforeSettings.get());
    EXPECT_EQ(state.mailboxList().selectionBeforeSettings.get()->ids, std::set<UUID>{selected});
    EXPECT_TRUE(state.showsSettings.get());

    // An id no message has changes nothing.
    state.openMessage(UUID::random());
    // With no message to show, settings stay open and the saved selection is kept for when they
    // close.
    EXPECT_TRUE(state.showsSettings.get());
    EXPECT_TRUE(state.mailboxList().selectionBeforeSettings.get());
}

TEST_F(EntryOperations, ARequestedSettingsPaneIsTakenOnceAndComesThroughTheProgram) {
    AppState& state = make();
    int broughtForward = 0;
    // No handler is set yet, so the state shows the settings page itself. The requested section is
    // left untaken on purpose, so that the later request has something to replace.
    state.showSettings(SettingsSection::templates);
    EXPECT_TRUE(state.showsSettings.get());
    state.leaveSettings();
    // With a handler set, a request for a section goes through it. The handler calls
    // showSettings() without a section, and that call must neither come back to the handler, which
    // would never end, nor clear the section asked for.
    state.search().paletteTargets.showSettings = [&] {
        ++broughtForward;
        state.showSettings();
    };
    state.showSettings(SettingsSection::privacy);
    EXPECT_EQ(broughtForward, 1);
    EXPECT_TRUE(state.showsSettings.get());
    // The last request wins; reading it clears it.
    EXPECT_EQ(state.takeRequestedSettingsSection(), SettingsSection::privacy);
    EXPECT_EQ(state.takeRequestedSettingsSection(), std::nullopt);
}

}  // namespace
}  // namespace nalvo::state
