/*
 * Exercises the set of open compose drafts: which draft a new request lands on, which one is the
 * key draft, and what closing does to both. Opening a draft either adds it or finds one already
 * open for the same account, and in both cases makes it the key draft and raises the window token.
 * Closing, template insertion and close requests then work from that key. The remaining tests
 * cover which templates an account is offered, the names and addresses filled into them, and when
 * the status line counts as reporting a sent message.
 */
#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using testing::ChangeCounter;

class ComposeRegistry : public testing::MailboxStateFixture {
protected:
    // A new random id each time, so two drafts for one account are different unless a test copies
    // the id or the Gmail ids across.
    ComposeDraft draftOf(const model::MailAccount& account) {
        ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = account.id;
        draft.subject = "Hello";
        return draft;
    }
};

TEST_F(ComposeRegistry, AGmailDraftOpensOncePerAccount) {
    auto first = draftOf(alice);
    first.gmailDraftId = "r-1";
    first.gmailMessageId = "m-1";
    state->compose().openComposeWindow(first);
    ASSERT_EQ(state->compose().openComposes.get().size(), 1u);
    // A new window's draft starts from its own content as the saved state.
    ASSERT_TRUE(state->compose().openComposes.get().at(first.id).baselineSnapshot);
    EXPECT_EQ(state->compose().openComposes.get().at(first.id).baselineSnapshot->subject, "Hello");
    EXPECT_EQ(state->compose().composeWindowToken.get(), 1);

    // The Gmail ids and the local id each identify an open draft on their own, but the Gmail ids
    // count only within one account. The expected result is whether a second draft appears in the
    // registry.
    struct Case {
        const char* name;
        std::optional<std::string> draftID;
        std::optional<std::string> messageID;
        bool otherAccount;
        bool sameLocalID;
        bool opensNew;
    };
    const Case cases[] = {
        {"same Gmail draft id", "r-1", std::nullopt, false, false, false},
        {"same Gmail message id", std::nullopt, "m-1", false, false, false},
        {"same local id", std::nullopt, std::nullopt, false, true, false},
        {"same ids in another account", "r-1", "m-1", true, false, true},
        {"different Gmail draft", "r-2", "m-2", false, false, true},
        {"no Gmail ids", std::nullopt, std::nullopt, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the first draft alone, so that each case starts from one entry and ends with 1
        // or 2, whatever the case before it opened.
        PropertyWriter::set(state->compose().openComposes, {{first.id, state->compose().openComposes.get().at(first.id)}});
        auto again = draftOf(c.otherAccount ? bob : alice);
        if (c.sameLocalID) again.id = first.id;
        // A different subject makes it visible if a request for an open draft were to overwrite
        // the text being edited there.
        again.subject = "Changed";
        again.gmailDraftId = c.draftID;
        again.gmailMessageId = c.messageID;
        const auto token = state->compose().composeWindowToken.get();
        state->compose().openComposeWindow(again);
        // The token rises even when no draft is added, so a request for an open draft is still
        // announced.
        EXPECT_EQ(state->compose().composeWindowToken.get(), token + 1);
        const UUID shown = c.opensNew ? again.id : first.id;
        EXPECT_EQ(state->compose().openComposes.get().size(), c.opensNew ? 2u : 1u);
        EXPECT_EQ(state->compose().composeWindowDraftID.get(), shown);
        EXPECT_EQ(state->compose().keyComposeID.get(), shown);
        EXPECT_EQ(state->compose().openComposes.get().at(first.id).subject, "Hello");  // the open one is untouched
    }
}

// A reopened draft with attachments starts unchanged: its baseline is the draft's
// own snapshot, not a second rule that keys attachments differently.
TEST_F(ComposeRegistry, AnOpenedDraftWithAttachmentsStartsUnchanged) {
    ComposeDraft draft = draftOf(alice);
    model::ComposeAttachment attachment;
    attachment.id = UUID::random();
    attachment.url = "file:///tmp/Nalvo/compose/a/report.pdf";
    attachment.filename = "report.pdf";
    attachment.mimeType = "application/pdf";
    attachment.size = 1234;
    draft.attachments = {attachment};
    state->compose().openComposeWindow(draft);
    const ComposeDraft& opened = state->compose().openComposes.get().at(draft.id);
    ASSERT_TRUE(opened.baselineSnapshot);
    EXPECT_EQ(*opened.baselineSnapshot, opened.snapshot());
    EXPECT_FALSE(opened.hasUnsavedChanges());
}

TEST_F(ComposeRegistry, KeyDraftUpdatesAndClosing) {
    auto a = draftOf(alice);
    auto b = draftOf(bob);
    // Opening makes a draft the key one, so after these two calls it is b.
    state->compose().openComposeWindow(a);
    state->compose().openComposeWindow(b);
    EXPECT_EQ(state->compose().keyComposeDraft()->id, b.id);

    // An equal draft announces nothing; one changed field announces once.
    ChangeCounter open(state->compose().openComposes);
    // Passes back a copy of what the registry holds. It is equal, so nothing is stored and nobody
    // is told.
    state->compose().updateComposeDraft(*state->compose().composeDraftWithID(a.id));
    EXPECT_EQ(open.changed, 0);
    auto edited = *state->compose().composeDraftWithID(a.id);
    edited.subject = "Edited";
    state->compose().updateComposeDraft(edited);
    EXPECT_EQ(open.changed, 1);
    // Editing a draft in the background does not make it the key one.
    EXPECT_EQ(state->compose().keyComposeID.get(), b.id);

    // Closing another draft leaves the key and the close request alone.
    state->compose().requestComposeClose(std::nullopt);
    EXPECT_EQ(state->compose().composeCloseRequestedID.get(), b.id);
    state->compose().closeCompose(a.id);
    EXPECT_EQ(state->compose().keyComposeID.get(), b.id);
    EXPECT_EQ(state->compose().composeCloseRequestedID.get(), b.id);
    // b is both the key and the draft asked to close, so closing it has to clear the two ids
    // together, or they would name a draft that is gone.
    state->compose().closeCompose(b.id);
    EXPECT_EQ(state->compose().keyComposeID.get(), std::nullopt);
    EXPECT_EQ(state->compose().composeCloseRequestedID.get(), std::nullopt);
    EXPECT_EQ(state->compose().keyComposeDraft(), std::nullopt);
    EXPECT_EQ(state->compose().composeDraftWithID(std::nullopt), std::nullopt);

    // A key naming a closed draft falls back to an open one; a save after closing re-registers.
    state->compose().updateComposeDraft(a);
    PropertyWriter::set(state->compose().keyComposeID, b.id);
    EXPECT_EQ(state->compose().keyComposeDraft()->id, a.id);
    // A request for a draft that is not open is dropped, leaving no pending close behind.
    state->compose().requestComposeClose(b.id);
    EXPECT_EQ(state->compose().composeCloseRequestedID.get(), std::nullopt);
}

TEST_F(ComposeRegistry, TemplatesPerAccountAndTheirContext) {
    MailTemplate everyone;
    everyone.name = "everyone";
    MailTemplate bobs;
    bobs.name = "bob";
    // Written in capitals although the account may not be, since addresses are compared without
    // regard to case.
    bobs.accountEmail = "BOB@example.com";
    MailTemplate alices;
    alices.name = "alice";
    alices.accountEmail = "alice@example.com";
    MailTemplate blank;
    blank.name = "blank";
    blank.accountEmail = "";
    PropertyWriter::set(state->preferences().templates, {everyone, bobs, alices, blank});

    auto names = [](const std::vector<MailTemplate>& list) {
        std::vector<std::string> result;
        for (const auto& t : list) result.push_back(t.name);
        return result;
    };
    // A template without an address belongs to every account. One with an empty address is not the
    // same: bob does not get it, but an unknown account does.
    EXPECT_EQ(names(state->compose().templatesForAccount(bob.id)), (std::vector<std::string>{"everyone", "bob"}));
    EXPECT_EQ(names(state->compose().templatesForAccount(UUID::random())), (std::vector<std::string>{"everyone", "blank"}));

    model::MailAccount named = bob;
    named.displayName = "Bob Stored";
    // Gmail's name is preferred over the stored one, and the spaces around it are trimmed.
    named.gmailDisplayName = "  Bob From Gmail ";
    PropertyWriter::set(state->accountList().accounts, {alice, named});
    auto draft = draftOf(bob);
    // The comma inside the quotes belongs to the name, so splitting must not end the first
    // recipient at "Doe". Only that first recipient fills the context.
    draft.to = "\"Doe, Jane\" <jane@example.com>, other@example.com";
    auto context = state->compose().templateRenderContext(draft);
    EXPECT_EQ(context.recipientName, "Doe, Jane");
    EXPECT_EQ(context.recipientEmail, "jane@example.com");
    EXPECT_EQ(context.myName, "Bob From Gmail");
    draft.to = "bare@example.com";
    // An id that matches no account leaves the sender's name empty instead of borrowing one from
    // another account.
    draft.accountId = UUID::random();
    context = state->compose().templateRenderContext(draft);
    EXPECT_EQ(context.recipientName, std::nullopt);
    EXPECT_EQ(context.recipientEmail, "bare@example.com");
    EXPECT_EQ(context.myName, std::nullopt);
    // Text that is not an address is passed on as typed, whereas a field holding just separators
    // gives no recipient at all.
    draft.to = "nobody";
    EXPECT_EQ(state->compose().templateRenderContext(draft).recipientEmail, "nobody");
    draft.to = " , ";
    EXPECT_EQ(state->compose().templateRenderContext(draft).recipientEmail, std::nullopt);

    // Insertion goes to the key compose window only.
    std::vector<std::pair<UUID, UUID>> inserted;
    state->compose().signalInsertMailTemplate.connect([&](UUID t, UUID c) { inserted.emplace_back(t, c); });
    // No compose window is open yet, so there is no key draft to insert into and the signal stays
    // silent. After opening one, the same call emits the template's id followed by the draft's.
    state->compose().insertTemplate(everyone);
    EXPECT_TRUE(inserted.empty());
    state->compose().openComposeWindow(draft);
    state->compose().insertTemplate(everyone);
    EXPECT_EQ(inserted, (std::vector<std::pair<UUID, UUID>>{{everyone.id, draft.id}}));
}

// Both conditions must hold: the text matches to the last character, so a final full stop is
// enough to fail, and the status is not an error.
TEST_F(ComposeRegistry, MessageSentStatusIsExact) {
    struct Case {
        std::optional<std::string> text;
        bool error;
        bool shows;
    };
    const Case cases[] = {
        {"Message sent", false, true},
        {"Message sent", true, false},
        {"Message sent.", false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        PropertyWriter::set(state->statusLine().statusMessage, c.text);
        PropertyWriter::set(state->statusLine().statusIsError, c.error);
        EXPECT_EQ(state->statusLine().showsMessageSentStatus(), c.shows) << c.text.value_or("none") << " " << c.error;
    }
}

}  // namespace
}  // namespace nalvo::state
