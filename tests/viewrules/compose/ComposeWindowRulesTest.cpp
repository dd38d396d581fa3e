/*
 * Checks the decisions behind a compose window: whether a draft can be sent and what to say if
 * not, whether closing or quitting must ask first, which send buttons and shortcuts apply, and how
 * focus moves between fields. The rules take a draft and a few flags and return a value, so the
 * tests need no window. Closing and quitting depend on the baseline snapshot, which has to be
 * taken after the draft is filled in and before it is edited.
 */
#include "viewrules/compose/ComposeWindowRules.h"

#include <gtest/gtest.h>

namespace nalvo::compose_rules {
namespace {

// Sets just the ids, To, subject and attachments; the rest keeps its defaults, so such a draft has
// no baseline. The attachments have a size but no file behind them, which is enough because the
// limit is checked against the stated size.
ComposeDraft draftWith(std::string to, std::string subject, std::vector<std::int64_t> sizes = {}) {
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = UUID::random();
    draft.to = std::move(to);
    draft.subject = std::move(subject);
    for (const auto size : sizes) {
        model::ComposeAttachment attachment;
        attachment.id = UUID::random();
        attachment.filename = "file.bin";
        attachment.size = size;
        draft.attachments.push_back(attachment);
    }
    return draft;
}

// A draft can have several problems but shows one reason, so the order counts. The size limit
// comes before missing fields, and an invalid address comes before a missing subject.
TEST(ComposeWindowRules, BlockReasons) {
    const std::string size = "Attachments exceed Gmail's 25 MB limit. Remove some to send.";
    const std::string both = "Add a recipient and a subject to send.";
    const std::string to = "Add a recipient in To to send.";
    const std::string subject = "Add a subject to send.";
    struct Case {
        const char* name;
        ComposeDraft draft;
        std::optional<std::string> reason;
    };
    ComposeDraft ccOnly = draftWith("", "");
    ccOnly.cc = "c@example.org";
    // The subject is left empty on purpose: the address in Bcc must be reported first.
    ComposeDraft badBcc = draftWith("a@example.org", "");
    badBcc.bcc = "b@example.org, Bcc: evil@example.net";
    // The limit is 25 * 1024 * 1024 = 26,214,400 bytes and is itself allowed. Two files of
    // 13,107,200 and 13,107,201 bytes are each well below it, but their sum is one byte over.
    const Case cases[] = {
        {"ready", draftWith("a@example.org", "Hi"), std::nullopt},
        {"exactly the limit passes", draftWith("a@example.org", "Hi", {kAttachmentLimitBytes - 400, 400}), std::nullopt},
        {"one byte over, even with nothing else", draftWith("", "", {26'214'401}), size},
        {"the sum counts, not each file", draftWith("a@example.org", "Hi", {13'107'200, 13'107'201}), size},
        {"blank To and subject", draftWith(" \n\t", "  "), both},
        {"Cc alone is no recipient", ccOnly, both},
        {"To of spaces and newlines", draftWith(" \r\n ", "Hi"), to},
        {"blank subject", draftWith("a@example.org", "\n"), subject},
        // Tokens shown red are never sent.
        {"an invalid address in To", draftWith("a@example.org, nobody", "Hi"),
         "Correct the invalid address in To to send."},
        {"a pasted header line in Bcc, before the subject", badBcc, "Correct the invalid address in Bcc to send."},
        {"an entry that is no single mailbox", draftWith("x <, boss@corp.example, Eve <eve@example.net>", "Hi"),
         "Correct the invalid address in To to send."},
    };
    for (const auto& c : cases) EXPECT_EQ(sendBlockReason(c.draft), c.reason) << c.name;
}

TEST(ComposeWindowRules, SendIsDisabledWhileBusyOrBlocked) {
    const auto ready = draftWith("a@example.org", "Hi");
    EXPECT_FALSE(isSendDisabled(ready, {}));
    EXPECT_TRUE(isSendDisabled(draftWith("", "Hi"), {}));
    // One flag is set at a time, so a flag that the rule ignored would make its own round fail.
    for (const BusyFlags busy : {BusyFlags{true, false, false, false}, BusyFlags{false, true, false, false},
                                 BusyFlags{false, false, true, false}, BusyFlags{false, false, false, true}})
        EXPECT_TRUE(isSendDisabled(ready, busy));
}

// The second field is true for a block reason and false for an error. With neither, there is no
// line at all rather than an empty one.
TEST(ComposeWindowRules, AnErrorHidesTheBlockReason) {
    EXPECT_EQ(messageLine("Send failed", "Add a subject to send."), (MessageLine{"Send failed", false}));
    EXPECT_EQ(messageLine(std::nullopt, "Add a subject to send."), (MessageLine{"Add a subject to send.", true}));
    EXPECT_EQ(messageLine(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ComposeWindowRules, CloseDecisions) {
    // Opened drafts carry the baseline of how they were opened.
    const auto opened = [](ComposeDraft draft) {
        // The snapshot is taken from the finished draft, so the edits applied later are measured
        // against exactly what was opened.
        draft.baselineSnapshot = draft.snapshot();
        return draft;
    };
    ComposeDraft base = draftWith("a@example.org", "Hello");
    base.bodyPlain = "Body";
    struct Case {
        const char* name;
        std::function<void(ComposeDraft&)> edit;
        CloseDecision decision;
    };
    // The comparison is about content, not about whether the user typed. Blanks around recipients
    // and subject don't count, but a trailing space in the body does. Setting the subject to the
    // value it already had also closes without a question.
    const Case withBaseline[] = {
        {"unchanged", [](ComposeDraft&) {}, CloseDecision::closeNow},
        {"blanks around a recipient", [](ComposeDraft& d) { d.to = "  a@example.org \n"; }, CloseDecision::closeNow},
        {"blanks around the subject", [](ComposeDraft& d) { d.subject = " Hello "; }, CloseDecision::closeNow},
        {"text added then removed", [](ComposeDraft& d) { d.subject = "Hello"; }, CloseDecision::closeNow},
        {"a trailing space in the body", [](ComposeDraft& d) { d.bodyPlain = "Body "; }, CloseDecision::ask},
        {"another account", [](ComposeDraft& d) { d.accountId = UUID::random(); }, CloseDecision::ask},
        {"a Cc added", [](ComposeDraft& d) { d.cc = "c@example.org"; }, CloseDecision::ask},
        {"an attachment", [](ComposeDraft& d) { d.attachments.push_back({UUID::random(), "/tmp/f", "f", "", 3}); },
         CloseDecision::ask},
    };
    for (const auto& c : withBaseline) {
        // Each row edits a fresh copy of base, so one row's change can't make the next one ask.
        ComposeDraft draft = opened(base);
        c.edit(draft);
        EXPECT_EQ(closeDecision(draft, false), c.decision) << c.name;
        // A held window's message is on its way: it always closes.
        EXPECT_EQ(closeDecision(draft, true), CloseDecision::closeNow) << c.name;
    }

    // No baseline is set here. The body holds nothing but the prefilled signature, and the extra
    // newline at the end of its HTML doesn't make it the user's text. An attachment does count as
    // the user's work, so the same draft then asks.
    ComposeDraft signatureOnly;
    signatureOnly.prefilledSignatureHTML = "<p>-- Ann</p>";
    signatureOnly.bodyHTML = "<p>-- Ann</p>\n";
    signatureOnly.bodyPlain = "-- Ann";
    signatureOnly.isRichBody = true;
    EXPECT_EQ(closeDecision(signatureOnly, false), CloseDecision::closeNow);
    signatureOnly.attachments.push_back({UUID::random(), "/tmp/f", "f", "", 3});
    EXPECT_EQ(closeDecision(signatureOnly, false), CloseDecision::ask);
    EXPECT_EQ(closeDecision(ComposeDraft{}, false), CloseDecision::closeNow);
}

// The control is split when the first and third arguments are both true. The second then picks the
// main action; without a split it has no effect, so the plain control still says Send although it
// is true.
TEST(ComposeWindowRules, SendControls) {
    const auto plain = sendControl(false, true, true);
    EXPECT_FALSE(plain.isSplit);
    EXPECT_EQ(plain.title, "Send");
    EXPECT_EQ(plain.help, "Send (Ctrl+Enter)");
    EXPECT_FALSE(plain.controlReturnArchives);
    // No value means that Ctrl+Shift+Enter has no action here, which differs from the false
    // further down.
    EXPECT_EQ(plain.controlShiftReturnArchives, std::nullopt);
    // A new message has no conversation to archive.
    EXPECT_FALSE(sendControl(true, true, false).isSplit);

    const auto archiving = sendControl(true, true, true);
    EXPECT_TRUE(archiving.isSplit);
    EXPECT_EQ(archiving.title, "Send and Archive");
    EXPECT_TRUE(archiving.primaryArchives);
    EXPECT_EQ(archiving.help, "Send and Archive (Ctrl+Enter). The arrow has Send only.");
    // The menu keeps its order whichever action is the main one; just the shortcuts in the labels
    // change places. The flag in each item tells whether it archives.
    EXPECT_EQ(archiving.menu, (std::vector<SendMenuItem>{{"Send and Archive (Ctrl+Enter)", true},
                                                         {"Send (Ctrl+Shift+Enter)", false}}));
    EXPECT_TRUE(archiving.controlReturnArchives);
    // A value of false means the shortcut exists and sends without archiving. It does the opposite
    // of Ctrl+Enter in both split cases.
    EXPECT_EQ(archiving.controlShiftReturnArchives, false);

    const auto sending = sendControl(true, false, true);
    EXPECT_EQ(sending.title, "Send");
    EXPECT_FALSE(sending.primaryArchives);
    EXPECT_EQ(sending.help, "Send (Ctrl+Enter). The arrow has Send and Archive.");
    EXPECT_EQ(sending.menu, (std::vector<SendMenuItem>{{"Send and Archive (Ctrl+Shift+Enter)", true},
                                                       {"Send (Ctrl+Enter)", false}}));
    EXPECT_FALSE(sending.controlReturnArchives);
    EXPECT_EQ(sending.controlShiftReturnArchives, true);
}

TEST(ComposeWindowRules, CountdownRoundsUpAndNeverGoesBelowZero) {
    const Instant sendAt = Instant::fromUnixMilliseconds(1'700'000'010'000);
    // Rounding up keeps 0 for the moment the time is really over: 300 ms left still shows 1 s, and
    // 9200 ms shows 10 s.
    const struct {
        std::int64_t remainingMs;
        std::string text;
    } cases[] = {{9200, "Sending in 10 s"}, {10000, "Sending in 10 s"}, {300, "Sending in 1 s"},
                 {1000, "Sending in 1 s"},  {0, "Sending in 0 s"},      {-2500, "Sending in 0 s"}};
    for (const auto& c : cases) {
        // The current time is worked out backwards from the send time, so -2500 puts it 2.5 s
        // after the send was due, and the text must stay at 0.
        const Instant now = sendAt - std::chrono::milliseconds(c.remainingMs);
        EXPECT_EQ(countdownText(sendAt, now), c.text) << c.remainingMs;
    }
}

TEST(ComposeWindowRules, CcBccRowsAndTheFromPicker) {
    ComposeDraft draft;
    // Either flag shows the rows, and so does any text in Cc or Bcc, so a filled field is not
    // hidden from the user.
    EXPECT_FALSE(showsCcBcc(false, false, draft));
    EXPECT_TRUE(showsCcBcc(true, false, draft));
    EXPECT_TRUE(showsCcBcc(false, true, draft));
    draft.cc = " ";  // typed spaces count
    EXPECT_TRUE(showsCcBcc(false, false, draft));
    draft.cc.clear();
    draft.bcc = "b@example.org";
    EXPECT_TRUE(showsCcBcc(false, false, draft));

    ComposeDraft reply;
    reply.mode = compose::ComposeMode::reply;
    // The picker needs a choice of more than one and a draft that isn't a reply; a reply goes
    // without it even with 3.
    EXPECT_FALSE(showsFromPicker(1, ComposeDraft{}));
    EXPECT_TRUE(showsFromPicker(2, ComposeDraft{}));
    EXPECT_FALSE(showsFromPicker(3, reply));
}

TEST(ComposeWindowRules, TabOrder) {
    using F = FocusField;
    // No target means that the rules name no next field: backward from To and forward from the
    // body. With ccBcc false, Tab goes straight between To and the subject, so focus never lands
    // in a hidden row.
    const struct {
        F from;
        bool forward;
        bool ccBcc;
        std::optional<F> to;
    } cases[] = {
        {F::to, true, true, F::cc},          {F::to, true, false, F::subject},  {F::to, false, true, std::nullopt},
        {F::cc, true, true, F::bcc},         {F::cc, false, true, F::to},       {F::bcc, true, true, F::subject},
        {F::bcc, false, true, F::cc},        {F::subject, true, false, F::body}, {F::subject, false, true, F::bcc},
        {F::subject, false, false, F::to},   {F::body, false, true, F::subject}, {F::body, true, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabTarget(c.from, c.forward, c.ccBcc), c.to)
            << static_cast<int>(c.from) << " forward " << c.forward << " ccBcc " << c.ccBcc;
}

TEST(ComposeWindowRules, QuittingCountsOnlyDraftsThatChanged) {
    ComposeDraft unchanged = draftWith("a@example.org", "Hi");
    unchanged.baselineSnapshot = unchanged.snapshot();
    // The copy keeps the baseline with the subject "Hi", so "Hi there" counts as a change. It
    // needs its own id because the result lists ids, and a shared one could not show which draft
    // was counted.
    ComposeDraft edited = unchanged;
    edited.id = UUID::random();
    edited.subject = "Hi there";
    // This draft has neither a baseline nor content, so there is nothing to lose and it is left
    // out.
    ComposeDraft empty;
    empty.id = UUID::random();
    EXPECT_EQ(draftsWithChanges({unchanged, edited, empty}), std::vector<UUID>{edited.id});
}

// The question counts the windows that would lose text, among all that are open.
TEST(ComposeWindowRules, TheQuitQuestionNamesItsCounts) {
    // The title and the save button follow the number of changed messages. The message text also
    // compares it with the number open: 1 of 1 gives the short sentence, 1 of 3 names both counts.
    // The verb follows the changed count, so it is "has" for 1 of 3 and "have" for 2 of 3.
    struct Case {
        std::size_t changed, open;
        const char *title, *message, *save;
    } cases[] = {
        {1, 1, "Save your message as a draft?", "A message you are writing has not been sent.", "Save Draft and Quit"},
        {2, 2, "Save your messages as drafts?", "2 messages you are writing have not been sent.", "Save Drafts and Quit"},
        {1, 3, "Save your message as a draft?", "1 of the 3 messages you are writing has changes that are not saved.",
         "Save Draft and Quit"},
        {2, 3, "Save your messages as drafts?", "2 of the 3 messages you are writing have changes that are not saved.",
         "Save Drafts and Quit"},
    };
    for (const auto& c : cases) {
        const auto question = quitQuestion(c.changed, c.open);
        EXPECT_EQ(question.title, c.title);
        EXPECT_EQ(question.message, c.message);
        EXPECT_EQ(question.saveTitle, c.save);
        EXPECT_EQ(question.discardTitle, "Discard and Quit");
    }
}

}  // namespace
}  // namespace nalvo::compose_rules
