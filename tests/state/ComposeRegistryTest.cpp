#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using testing::ChangeCounter;

class ComposeRegistry : public testing::MailboxStateFixture {
protected:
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
    state->openComposeWindow(first);
    ASSERT_EQ(state->openComposes.get().size(), 1u);
    // A new window's draft starts from its own content as the saved state.
    ASSERT_TRUE(state->openComposes.get().at(first.id).baselineSnapshot);
    EXPECT_EQ(state->openComposes.get().at(first.id).baselineSnapshot->subject, "Hello");
    EXPECT_EQ(state->composeWindowToken.get(), 1);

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
        PropertyWriter::set(state->openComposes, {{first.id, state->openComposes.get().at(first.id)}});
        auto again = draftOf(c.otherAccount ? bob : alice);
        if (c.sameLocalID) again.id = first.id;
        again.subject = "Changed";
        again.gmailDraftId = c.draftID;
        again.gmailMessageId = c.messageID;
        const auto token = state->composeWindowToken.get();
        state->openComposeWindow(again);
        EXPECT_EQ(state->composeWindowToken.get(), token + 1);
        const UUID shown = c.opensNew ? again.id : first.id;
        EXPECT_EQ(state->openComposes.get().size(), c.opensNew ? 2u : 1u);
        EXPECT_EQ(state->composeWindowDraftID.get(), shown);
        EXPECT_EQ(state->keyComposeID.get(), shown);
        EXPECT_EQ(state->openComposes.get().at(first.id).subject, "Hello");  // the open one is untouched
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
    state->openComposeWindow(draft);
    const ComposeDraft& opened = state->openComposes.get().at(draft.id);
    ASSERT_TRUE(opened.baselineSnapshot);
    EXPECT_EQ(*opened.baselineSnapshot, opened.snapshot());
    EXPECT_FALSE(opened.hasUnsavedChanges());
}

TEST_F(ComposeRegistry, KeyDraftUpdatesAndClosing) {
    auto a = draftOf(alice);
    auto b = draftOf(bob);
    state->openComposeWindow(a);
    state->openComposeWindow(b);
    EXPECT_EQ(state->keyComposeDraft()->id, b.id);

    // An equal draft announces nothing; one changed field announces once.
    ChangeCounter open(state->openComposes);
    state->updateComposeDraft(*state->composeDraftWithID(a.id));
    EXPECT_EQ(open.changed, 0);
    auto edited = *state->composeDraftWithID(a.id);
    edited.subject = "Edited";
    state->updateComposeDraft(edited);
    EXPECT_EQ(open.changed, 1);
    EXPECT_EQ(state->keyComposeID.get(), b.id);

    // Closing another draft leaves the key and the close request alone.
    state->requestComposeClose(std::nullopt);
    EXPECT_EQ(state->composeCloseRequestedID.get(), b.id);
    state->closeCompose(a.id);
    EXPECT_EQ(state->keyComposeID.get(), b.id);
    EXPECT_EQ(state->composeCloseRequestedID.get(), b.id);
    state->closeCompose(b.id);
    EXPECT_EQ(state->keyComposeID.get(), std::nullopt);
    EXPECT_EQ(state->composeCloseRequestedID.get(), std::nullopt);
    EXPECT_EQ(state->keyComposeDraft(), std::nullopt);
    EXPECT_EQ(state->composeDraftWithID(std::nullopt), std::nullopt);

    // A key naming a closed draft falls back to an open one; a save after closing re-registers.
    state->updateComposeDraft(a);
    PropertyWriter::set(state->keyComposeID, b.id);
    EXPECT_EQ(state->keyComposeDraft()->id, a.id);
    state->requestComposeClose(b.id);
    EXPECT_EQ(state->composeCloseRequestedID.get(), std::nullopt);
}

TEST_F(ComposeRegistry, TemplatesPerAccountAndTheirContext) {
    MailTemplate everyone;
    everyone.name = "everyone";
    MailTemplate bobs;
    bobs.name = "bob";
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
    EXPECT_EQ(names(state->templatesForAccount(bob.id)), (std::vector<std::string>{"everyone", "bob"}));
    EXPECT_EQ(names(state->templatesForAccount(UUID::random())), (std::vector<std::string>{"everyone", "blank"}));

    model::MailAccount named = bob;
    named.displayName = "Bob Stored";
    named.gmailDisplayName = "  Bob From Gmail ";
    PropertyWriter::set(state->accounts, {alice, named});
    auto draft = draftOf(bob);
    draft.to = "\"Doe, Jane\" <jane@example.com>, other@example.com";
    auto context = state->templateRenderContext(draft);
    EXPECT_EQ(context.recipientName, "Doe, Jane");
    EXPECT_EQ(context.recipientEmail, "jane@example.com");
    EXPECT_EQ(context.myName, "Bob From Gmail");
    draft.to = "bare@example.com";
    draft.accountId = UUID::random();
    context = state->templateRenderContext(draft);
    EXPECT_EQ(context.recipientName, std::nullopt);
    EXPECT_EQ(context.recipientEmail, "bare@example.com");
    EXPECT_EQ(context.myName, std::nullopt);
    draft.to = "nobody";
    EXPECT_EQ(state->templateRenderContext(draft).recipientEmail, "nobody");
    draft.to = " , ";
    EXPECT_EQ(state->templateRenderContext(draft).recipientEmail, std::nullopt);

    // Insertion goes to the key compose window only.
    std::vector<std::pair<UUID, UUID>> inserted;
    state->signalInsertMailTemplate.connect([&](UUID t, UUID c) { inserted.emplace_back(t, c); });
    state->insertTemplate(everyone);
    EXPECT_TRUE(inserted.empty());
    state->openComposeWindow(draft);
    state->insertTemplate(everyone);
    EXPECT_EQ(inserted, (std::vector<std::pair<UUID, UUID>>{{everyone.id, draft.id}}));
}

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
