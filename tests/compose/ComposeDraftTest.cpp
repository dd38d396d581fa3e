/*
 * Pins down the rules a mail draft follows for its window title, its comparison snapshot, its
 * unsaved-changes flag and its notion of being empty. A snapshot is a normalised copy of the
 * draft's content; hasUnsavedChanges compares it with baselineSnapshot when one is set and
 * otherwise falls back on isEffectivelyEmpty. Most tests run tables in which each row changes a
 * new draft and states the expected answer. The last test covers equality of pending sends.
 */
#include <gtest/gtest.h>

#include "compose/ComposeDraft.h"
#include "state/PendingSend.h"

using namespace nalvo;
using namespace nalvo::compose;

namespace {

// The argument order differs from the member order: the aggregate takes id, url, name, type, size.
model::ComposeAttachment attachment(const std::string& name, std::int64_t size, const std::string& url) {
    return {UUID::random(), url, name, "application/pdf", size};
}

}  // namespace

TEST(ComposeDraftTest, WindowTitles) {
    struct Case {
        const char* subject;
        ComposeMode mode;
        bool saved;
        const char* title;
    };
    // A subject that is not blank after trimming wins over everything else. Otherwise the mode
    // names the window, and being saved matters only for a new message: "New Message" becomes
    // "Draft", while a saved forward stays "Forward".
    const Case cases[] = {
        {"  ", ComposeMode::replyAll, false, "Reply All"},
        {"  ", ComposeMode::reply, false, "Reply"},
        {"\t\n", ComposeMode::forward, true, "Forward"},
        {"  ", ComposeMode::newMessage, false, "New Message"},
        {"  ", ComposeMode::newMessage, true, "Draft"},
        {" Hello \n", ComposeMode::newMessage, true, "Hello"},
        {"\u00a0\u2003Gr\u00fc\u00dfe\u2028", ComposeMode::reply, false, "Gr\u00fc\u00dfe"},  // Unicode spaces, separator
        {"\u0085Re: x\u000b", ComposeMode::reply, false, "Re: x"},                              // NEL, VT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        ComposeDraft draft;
        draft.subject = c.subject;
        draft.mode = c.mode;
        // Having a Gmail draft id is what makes a draft count as saved.
        if (c.saved) draft.gmailDraftId = "r-1";
        EXPECT_EQ(draft.windowTitle(), c.title);
    }
}

TEST(ComposeDraftTest, ModeRawValuesMatchExactly) {
    EXPECT_EQ(composeModeFromRaw("replyAll"), ComposeMode::replyAll);
    EXPECT_EQ(composeModeFromRaw("newMessage"), ComposeMode::newMessage);
    EXPECT_EQ(composeModeFromRaw("Reply"), std::nullopt);
    EXPECT_EQ(composeModeFromRaw("reply "), std::nullopt);
    EXPECT_EQ(composeModeFromRaw(""), std::nullopt);
    // Round trip over the four modes, so the written names and the parser cannot drift apart.
    for (auto mode : {ComposeMode::newMessage, ComposeMode::reply, ComposeMode::replyAll, ComposeMode::forward}) {
        EXPECT_EQ(composeModeFromRaw(rawValue(mode)), mode);
    }
}

TEST(ComposeDraftTest, SnapshotTrimsHeadersKeepsBodiesAndSortsAttachmentKeys) {
    ComposeDraft draft;
    draft.accountId = UUID::random();
    draft.to = " a@x.example \n";
    draft.subject = "Plan ";
    draft.bodyPlain = " body\n";
    draft.bodyHTML = "<p>body</p>\n";
    draft.isRichBody = true;
    draft.attachments = {attachment("b.pdf", 5, "file:///tmp/x/b%20c.pdf"), attachment("a.pdf", 1200, "file:///tmp/x/a.pdf")};
    const auto snapshot = draft.snapshot();
    EXPECT_EQ(snapshot.accountId, draft.accountId);
    EXPECT_EQ(snapshot.to, "a@x.example");
    EXPECT_EQ(snapshot.subject, "Plan");
    EXPECT_EQ(snapshot.bodyPlain, " body\n");
    EXPECT_EQ(snapshot.bodyHTML, "<p>body</p>\n");
    EXPECT_TRUE(snapshot.isRichBody);
    // A key is name, size and local path joined by bars, with the file URL's percent escapes
    // decoded: "b%20c.pdf" becomes "b c.pdf". The keys are sorted, so "a.pdf" comes first although
    // it was attached second.
    EXPECT_EQ(snapshot.attachmentKeys, (std::vector<std::string>{"a.pdf|1200|/tmp/x/a.pdf", "b.pdf|5|/tmp/x/b c.pdf"}));

    ComposeDraft reordered = draft;
    std::swap(reordered.attachments[0], reordered.attachments[1]);
    EXPECT_EQ(reordered.snapshot(), snapshot);
    EXPECT_NE(reordered, draft);  // the draft itself keeps its order

    struct Edit {
        const char* what;
        void (*apply)(ComposeDraft&);
        bool changes;
    };
    // The expected flags follow from the snapshot rules: outer white space counts in bodies but
    // not in headers, and an attachment's id is not part of its key, so attaching the same file
    // again is no change. The accented subject is a different word, not another spelling of
    // "Plan".
    const Edit edits[] = {
        {"subject trailing space", [](ComposeDraft& d) { d.subject += "  \n"; }, false},
        {"to leading space", [](ComposeDraft& d) { d.to = "  " + d.to; }, false},
        {"html trailing space", [](ComposeDraft& d) { d.bodyHTML += " "; }, true},
        {"plain trailing line", [](ComposeDraft& d) { d.bodyPlain += "\n"; }, true},
        {"rich flag", [](ComposeDraft& d) { d.isRichBody = false; }, true},
        {"same file replaced", [](ComposeDraft& d) { d.attachments[0].id = UUID::random(); }, false},
        {"bigger file", [](ComposeDraft& d) { d.attachments[0].size += 1; }, true},
        {"account", [](ComposeDraft& d) { d.accountId = UUID::random(); }, true},
        {"decomposed subject", [](ComposeDraft& d) { d.subject = "Pla\u0301n"; }, true},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        ComposeDraft edited = draft;
        // The baseline is set before the edit, so both checks below measure the same difference:
        // one by comparing snapshots directly, the other through the draft.
        edited.baselineSnapshot = snapshot;
        edit.apply(edited);
        EXPECT_EQ(edited.snapshot() != snapshot, edit.changes);
        EXPECT_EQ(edited.hasUnsavedChanges(), edit.changes);
    }
}

TEST(ComposeDraftTest, SnapshotComparesCanonicallyEquivalentText) {
    ComposeDraft composed;
    composed.subject = "Caf\u00e9";
    composed.bodyPlain = "\u00fcber";
    composed.attachments = {attachment("r\u00e9sum\u00e9.pdf", 3, "/tmp/r\u00e9sum\u00e9.pdf")};
    ComposeDraft decomposed = composed;
    // A letter followed by a combining accent differs in bytes from the single accented character
    // but is canonically equivalent. Subject, plain body, file name and path must all be
    // normalised, or a draft could look edited when only the encoding of its text changed.
    decomposed.subject = "Cafe\u0301";
    decomposed.bodyPlain = "u\u0308ber";
    decomposed.attachments[0].filename = "re\u0301sume\u0301.pdf";
    decomposed.attachments[0].url = "/tmp/re\u0301sume\u0301.pdf";
    EXPECT_EQ(composed.snapshot(), decomposed.snapshot());
}

TEST(ComposeDraftTest, EffectivelyEmptyRules) {
    const std::string signature = "<div>-- <br>Ann</div>";
    struct Case {
        const char* what;
        void (*apply)(ComposeDraft&);
        bool empty;
    };
    // A body holding just the prefilled signature counts as empty, even with outer white space and
    // a filled plain body; one extra character ends that. A signature that is itself blank excuses
    // nothing, so "<br>" then counts as content. Blank plain text is ignored only while the HTML
    // is blank too.
    const Case cases[] = {
        {"fresh draft", [](ComposeDraft&) {}, true},
        {"signature only", [](ComposeDraft& d) { d.bodyHTML = " \n<div>-- <br>Ann</div>\n"; d.bodyPlain = "-- \nAnn"; }, true},
        {"signature plus a character",
         [](ComposeDraft& d) { d.bodyHTML = "x<div>-- <br>Ann</div>"; d.bodyPlain = "x\n-- \nAnn"; }, false},
        {"to of spaces and breaks", [](ComposeDraft& d) { d.to = " \n\t\u2029"; }, true},
        {"to", [](ComposeDraft& d) { d.to = "a@x.example"; }, false},
        {"cc", [](ComposeDraft& d) { d.cc = "a@x.example"; }, false},
        {"bcc", [](ComposeDraft& d) { d.bcc = "a@x.example"; }, false},
        {"subject", [](ComposeDraft& d) { d.subject = " s "; }, false},
        {"attachment", [](ComposeDraft& d) { d.attachments.push_back({UUID::random(), "/tmp/a", "a", "x/y", 1}); }, false},
        {"plain white space, html empty", [](ComposeDraft& d) { d.bodyPlain = " \u00a0\n"; }, true},
        {"plain white space, html not empty", [](ComposeDraft& d) { d.bodyPlain = " "; d.bodyHTML = "<br>"; }, false},
        {"html white space only", [](ComposeDraft& d) { d.bodyHTML = "\r\n\u3000"; }, true},
        {"blank signature does not count",
         [](ComposeDraft& d) { d.prefilledSignatureHTML = "  "; d.bodyHTML = "<br>"; }, false},
        {"no signature, text", [](ComposeDraft& d) { d.prefilledSignatureHTML.reset(); d.bodyPlain = "hi"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComposeDraft draft;
        // Set before the row's change is applied, since some rows replace or remove the signature.
        draft.prefilledSignatureHTML = signature;
        c.apply(draft);
        EXPECT_EQ(draft.isEffectivelyEmpty(), c.empty);
        // With no baseline to compare against, a draft has unsaved changes exactly when it is not
        // effectively empty.
        EXPECT_EQ(draft.hasUnsavedChanges(), !c.empty);  // without a baseline
    }
}

TEST(ComposeDraftTest, PendingSendsAreEqualByIdAlone) {
    state::PendingSend a{UUID::random(), {}, "r-1", Instant::fromUnixMilliseconds(1000), Instant()};
    state::PendingSend b = a;
    // Both the send time and the draft id now differ, yet the two stay equal until the id changes.
    b.sendAt = Instant::fromUnixMilliseconds(5000);
    b.gmailDraftId = "r-2";
    EXPECT_EQ(a, b);
    b.id = UUID::random();
    EXPECT_NE(a, b);
}
