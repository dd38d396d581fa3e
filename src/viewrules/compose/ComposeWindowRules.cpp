/*
 * Decides what a compose window shows and allows, from the draft and a few flags passed in,
 * without keeping any state between calls. The reason that blocks Send feeds both the disabled
 * state of the button and the line above the action bar, where an error takes precedence over it.
 * Further rules cover the labels and keys of the Send control, the countdown of a queued send, the
 * optional rows, the Tab order, and the questions asked on closing and quitting.
 */
#include "viewrules/compose/ComposeWindowRules.h"

#include "model/MailAddress.h"

#include <cmath>
#include <utility>

namespace nalvo::compose_rules {

namespace {

// Empty text counts as blank. The characters are spelled out, so the answer does not change with
// the locale as std::isspace can.
bool blank(const std::string& text) {
    for (const unsigned char c : text)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
    return true;
}

}  // namespace

// The order of the checks decides which single reason is shown. Size comes first, then missing
// fields, then invalid addresses, and a missing subject on its own comes last. With a bad address
// in Cc and no subject, the user is told about the address first and about the subject once that
// is corrected.
std::optional<std::string> sendBlockReason(const ComposeDraft& draft) {
    std::int64_t total = 0;
    for (const auto& attachment : draft.attachments) total += attachment.size;
    if (total > kAttachmentLimitBytes) return "Attachments exceed Gmail's 25 MB limit. Remove some to send.";
    const bool noRecipient = blank(draft.to);
    const bool noSubject = blank(draft.subject);
    if (noRecipient && noSubject) return "Add a recipient and a subject to send.";
    if (noRecipient) return "Add a recipient in To to send.";
    // The red badges: an address that would not reach whom it shows is never sent.
    const std::pair<const std::string*, const char*> fields[] = {{&draft.to, "To"}, {&draft.cc, "Cc"}, {&draft.bcc, "Bcc"}};
    // The rows are read in the order To, Cc, Bcc and the first invalid address ends the search, so
    // with bad entries in both Cc and Bcc the reason names Cc.
    for (const auto& [text, label] : fields) {
        for (const auto& recipient : model::parseRecipientList(*text)) {
            if (!model::isValidEmailAddress(recipient.email))
                return std::string("Correct the invalid address in ") + label + " to send.";
        }
    }
    if (noSubject) return "Add a subject to send.";
    return std::nullopt;
}

bool isSendDisabled(const ComposeDraft& draft, const BusyFlags& busy) {
    // The flags are tested first, so a busy window answers without parsing the recipient rows.
    return busy.any() || sendBlockReason(draft).has_value();
}

std::optional<MessageLine> messageLine(const std::optional<std::string>& errorMessage,
                                       const std::optional<std::string>& blockReason) {
    if (errorMessage) return MessageLine{*errorMessage, false};
    if (blockReason) return MessageLine{*blockReason, true};
    return std::nullopt;
}

CloseDecision closeDecision(const ComposeDraft& draft, bool isHeld) {
    // A held window's message is on its way; closing it loses nothing.
    if (isHeld) return CloseDecision::closeNow;
    return draft.hasUnsavedChanges() ? CloseDecision::ask : CloseDecision::closeNow;
}

SendControl sendControl(bool sendAndArchiveEnabled, bool sendAndArchiveIsDefault, bool draftHasThread) {
    SendControl control;
    // The early return leaves controlShiftReturnArchives at none, which means the shifted key is
    // not bound, and leaves the menu empty.
    if (!sendAndArchiveEnabled || !draftHasThread) {
        control.title = "Send";
        control.help = "Send (Ctrl+Enter)";
        return control;
    }
    const bool d = sendAndArchiveIsDefault;
    control.isSplit = true;
    control.title = d ? "Send and Archive" : "Send";
    control.primaryArchives = d;
    control.help = d ? "Send and Archive (Ctrl+Enter). The arrow has Send only."
                     : "Send (Ctrl+Enter). The arrow has Send and Archive.";
    const std::string plainKey = "Ctrl+Enter";
    const std::string shiftedKey = "Ctrl+Shift+Enter";
    // The menu order is fixed; only the keys swap. With archiving as the default the items read
    // "Send and Archive (Ctrl+Enter)" and "Send (Ctrl+Shift+Enter)"; otherwise the two keys change
    // places. These labels must agree with the two key settings below.
    control.menu = {{"Send and Archive (" + (d ? plainKey : shiftedKey) + ")", true},
                    {"Send (" + (d ? shiftedKey : plainKey) + ")", false}};
    // Ctrl+Enter does what the title says; the shifted key does the other.
    control.controlReturnArchives = d;
    control.controlShiftReturnArchives = !d;
    return control;
}

std::int64_t countdownSeconds(Instant sendAt, Instant now) {
    // Counting in double keeps the fraction for the ceiling: 2.1 s left shows 3 and 0.4 s shows 1.
    // At or past the send time the ceiling is 0 or negative, and both give 0.
    const double remaining = std::chrono::duration<double>(sendAt - now).count();
    const double n = std::ceil(remaining);
    return n < 1 ? 0 : static_cast<std::int64_t>(n);
}

std::string countdownText(Instant sendAt, Instant now) {
    return "Sending in " + std::to_string(countdownSeconds(sendAt, now)) + " s";
}

bool showsCcBcc(bool alwaysShowCcBcc, bool ccBccRequested, const ComposeDraft& draft) {
    // Untrimmed on purpose: a Cc of spaces is something the user typed.
    return alwaysShowCcBcc || ccBccRequested || !draft.cc.empty() || !draft.bcc.empty();
}

bool showsFromPicker(std::size_t accountCount, const ComposeDraft& draft) {
    return accountCount >= 2 && draft.mode == compose::ComposeMode::newMessage;
}

// With the Cc and Bcc rows hidden, To and Subject become direct neighbours in both directions.
// Focus stays put at the two ends: Shift+Tab in To and Tab in the body. A field added to the enum
// needs its own case here and a place in its neighbours' cases.
std::optional<FocusField> tabTarget(FocusField from, bool forward, bool showsCcBcc) {
    switch (from) {
        case FocusField::to:
            if (!forward) return std::nullopt;
            return showsCcBcc ? FocusField::cc : FocusField::subject;
        case FocusField::cc: return forward ? FocusField::bcc : FocusField::to;
        case FocusField::bcc: return forward ? FocusField::subject : FocusField::cc;
        case FocusField::subject:
            if (forward) return FocusField::body;
            return showsCcBcc ? FocusField::bcc : FocusField::to;
        case FocusField::body:
            if (forward) return std::nullopt;
            return FocusField::subject;
    }
    // Reached only when the value is none of the cases above; it keeps every path returning a
    // result.
    return std::nullopt;
}

std::vector<UUID> draftsWithChanges(const std::vector<ComposeDraft>& drafts) {
    std::vector<UUID> changed;
    for (const auto& draft : drafts)
        if (draft.hasUnsavedChanges()) changed.push_back(draft.id);
    return changed;
}

// Singular or plural follows changedCount alone, not openCount. For 1 of 3 the message reads "1 of
// the 3 messages you are writing has changes that are not saved."; for 2 of 2 it reads "2 messages
// you are writing have not been sent."
QuitQuestion quitQuestion(std::size_t changedCount, std::size_t openCount) {
    QuitQuestion question;
    const bool one = changedCount == 1;
    question.title = one ? "Save your message as a draft?" : "Save your messages as drafts?";
    if (changedCount < openCount) {
        question.message = std::to_string(changedCount) + " of the " + std::to_string(openCount) +
                           " messages you are writing " + (one ? "has" : "have") + " changes that are not saved.";
    } else if (one) {
        question.message = "A message you are writing has not been sent.";
    } else {
        question.message = std::to_string(changedCount) + " messages you are writing have not been sent.";
    }
    question.saveTitle = one ? "Save Draft and Quit" : "Save Drafts and Quit";
    question.discardTitle = "Discard and Quit";
    return question;
}

}  // namespace nalvo::compose_rules
