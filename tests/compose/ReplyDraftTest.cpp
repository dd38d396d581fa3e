/*
 * Checks how makeReplyDraft turns a source message, an account and a compose context into a draft.
 * The first test varies senders, recipient lists and labels to fix who ends up in To, and checks
 * in the same loop that the remaining fields are copied or left empty. The second varies the
 * threading headers with one fixed sender. Both walk a table of cases and build a fresh context
 * for each one, so no case affects the next.
 */
#include <gtest/gtest.h>

#include "compose/ReplyDraft.h"

using namespace nalvo;
using namespace nalvo::compose;

namespace {

// The address fields go into the compose context, while the labels are set on the message itself.
struct Message {
    const char* from;
    const char* to;
    const char* cc;
    const char* replyTo;
    std::vector<std::string> labels;
};

}  // namespace

TEST(ReplyDraftTest, Recipients) {
    struct Case {
        const char* what;
        Message message;
        bool replyAll;
        const char* to;
    };
    const Case cases[] = {
        {"someone else, Reply-To wins", {"bob@x.example", "me@x.example", "", "List <list@x.example>, b2@x.example", {}},
         false, "list@x.example, b2@x.example"},
        {"someone else, reply to all in order",
         {"bob@x.example", "Me <ME@x.example>, c@x.example, d@x.example", "e@x.example", "", {"INBOX"}}, true,
         "bob@x.example, c@x.example, d@x.example, e@x.example"},
        {"sender also in Cc listed once, first", {"bob@x.example", "me@x.example, c@x.example", "BOB@x.example", "", {}},
         true, "bob@x.example, c@x.example"},
        {"duplicates ignoring case keep the first spelling",
         {"bob@x.example", "C@x.example, c@X.example", "c@x.example", "", {}}, true, "bob@x.example, C@x.example"},
        {"Reply-To and reply to all", {"bob@x.example", "me@x.example, c@x.example", "", "list@x.example", {}}, true,
         "list@x.example, c@x.example"},
        {"own message to one person", {"ME@x.example", "ann@x.example", "cc@x.example", "", {}}, false, "ann@x.example"},
        {"own message, To empty: the Cc", {"me@x.example", "", "c1@x.example, c2@x.example", "", {}}, false,
         "c1@x.example, c2@x.example"},
        {"own message, reply to all", {"me@x.example", "a@x.example, me@x.example", "c@x.example", "", {}}, true,
         "a@x.example, c@x.example"},
        {"own message to oneself only", {"me@x.example", "me@x.example", "", "", {}}, false, "me@x.example"},
        {"Sent alias is own; the alias stays", {"alias@y.example", "alias@y.example, a@x.example", "", "", {"SENT"}},
         false, "alias@y.example, a@x.example"},
        {"Reply-To ignored on own message", {"me@x.example", "a@x.example", "", "list@x.example", {}}, false,
         "a@x.example"},
    };
    model::MailAccount account;
    account.id = UUID::random();
    account.email = "me@x.example";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model::MailMessage message;
        message.id = UUID::random();
        message.labelIds = c.message.labels;
        gmail::GmailComposeContext context;
        context.threadId = "t1";
        context.subject = "Plan";
        context.fromEmail = c.message.from;
        context.toRaw = c.message.to;
        context.ccRaw = c.message.cc;
        context.replyToRaw = c.message.replyTo;
        const UUID id = UUID::random();
        const ComposeDraft draft = makeReplyDraft(message, account, context, c.replyAll, id);
        EXPECT_EQ(draft.to, c.to);
        // Former Cc recipients are merged into To, so Cc is empty even for a reply to all.
        EXPECT_EQ(draft.cc, "");
        EXPECT_EQ(draft.bcc, "");
        EXPECT_EQ(draft.id, id);
        EXPECT_EQ(draft.accountId, account.id);
        EXPECT_EQ(draft.mode, c.replyAll ? ComposeMode::replyAll : ComposeMode::reply);
        EXPECT_EQ(draft.sourceMessageId, message.id);
        EXPECT_EQ(draft.threadId, "t1");
        EXPECT_EQ(draft.subject, "Re: Plan");
        EXPECT_TRUE(draft.bodyPlain.empty() && draft.bodyHTML.empty() && !draft.isRichBody);
        EXPECT_FALSE(draft.quotedOriginal || draft.prefilledSignatureHTML || draft.baselineSnapshot);
    }
}

TEST(ReplyDraftTest, ReferencesChains) {
    struct Case {
        std::optional<std::string> messageID;
        std::optional<std::string> references;
        std::optional<std::string> expected;
    };
    // The message ID goes after the existing references with one space between. Empty references
    // act like missing ones, so no stray space leads the result, and with neither value the result
    // is unset, not an empty string.
    const Case cases[] = {
        {"<m3@x>", "<m1@x> <m2@x>", "<m1@x> <m2@x> <m3@x>"},
        {"<m3@x>", std::nullopt, "<m3@x>"},
        {"<m3@x>", "", "<m3@x>"},
        {std::nullopt, "<m1@x>", "<m1@x>"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    model::MailAccount account;
    account.email = "me@x.example";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messageID.value_or("none"));
        gmail::GmailComposeContext context;
        context.fromEmail = "bob@x.example";
        // The outer spaces are trimmed and RE: in capitals already counts as a prefix, so no
        // second one is added.
        context.subject = " RE: Plan ";
        context.messageID = c.messageID;
        context.references = c.references;
        const auto draft = makeReplyDraft({}, account, context, false, UUID::random());
        EXPECT_EQ(draft.references, c.expected);
        EXPECT_EQ(draft.inReplyTo, c.messageID);
        EXPECT_EQ(draft.subject, "RE: Plan");
    }
}
