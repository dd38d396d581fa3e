// The registry of open compose drafts and the template helpers of composing.

#include "state/ComposeState.h"

#include "state/AppState.h"

#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Two drafts count as the same only within one account, and then either id is enough: the draft
// ids match or the message ids match. An id missing on one side matches nothing, so two drafts
// that were never saved stay apart.
bool sameGmailDraft(const ComposeDraft& open, const ComposeDraft& draft) {
    if (open.accountId != draft.accountId) return false;
    const bool sameDraftID = open.gmailDraftId && draft.gmailDraftId && *open.gmailDraftId == *draft.gmailDraftId;
    const bool sameMessageID =
        open.gmailMessageId && draft.gmailMessageId && *open.gmailMessageId == *draft.gmailMessageId;
    return sameDraftID || sameMessageID;
}

}  // namespace

// A key id whose draft is no longer in the map falls through to the first open draft, so a stale
// id still yields a draft while one is open. The result is a copy; changes to it count only once
// updateComposeDraft stores it.
std::optional<ComposeDraft> ComposeState::keyComposeDraft() const {
    const auto& open = openComposes.get();
    if (keyComposeID.get()) {
        if (auto found = open.find(*keyComposeID.get()); found != open.end()) return found->second;
    }
    // The smallest id, so the fallback does not depend on chance.
    if (open.empty()) return std::nullopt;
    return open.begin()->second;
}

std::optional<ComposeDraft> ComposeState::composeDraftWithID(const std::optional<UUID>& id) const {
    if (!id) return std::nullopt;
    auto found = openComposes.get().find(*id);
    if (found == openComposes.get().end()) return std::nullopt;
    return found->second;
}

// A draft whose id is not open is inserted, so a caller that must not bring a closed draft back
// looks it up first, as saveDraftNow does.
void ComposeState::updateComposeDraft(ComposeDraft draft) {
    if (auto found = openComposes.get().find(draft.id); found != openComposes.get().end() && found->second == draft)
        return;
    openComposes.modify([&](auto& open) { open.insert_or_assign(draft.id, std::move(draft)); });
}

void ComposeState::openComposeWindow(ComposeDraft draft) {
    std::optional<UUID> shown;
    for (const auto& [id, open] : openComposes.get()) {
        // On a match the draft passed in is dropped and the open one keeps its text.
        if (id == draft.id || sameGmailDraft(open, draft)) {
            shown = id;  // already open: brought forward, not opened twice
            break;
        }
    }
    if (!shown) {
        // A baseline set by the caller is kept; otherwise the content at opening, an automatic
        // signature included, is what later changes are measured against.
        if (!draft.baselineSnapshot) draft.baselineSnapshot = draft.snapshot();
        shown = draft.id;
        openComposes.modify([&](auto& open) { open.insert_or_assign(draft.id, std::move(draft)); });
    }
    composeWindowDraftID.set(shown);
    keyComposeID.set(shown);
    // Raised last, once the draft and both ids are in place, and also when the draft was already
    // open.
    composeWindowToken.raise();
}

void ComposeState::closeCompose(const UUID& draftID) {
    openComposes.modify([&](auto& open) { open.erase(draftID); });
    if (composeCloseRequestedID.get() == draftID) composeCloseRequestedID.set(std::nullopt);
    if (keyComposeID.get() == draftID) keyComposeID.set(std::nullopt);
}

void ComposeState::requestComposeClose(std::optional<UUID> draftID) {
    if (!draftID) {
        if (auto key = keyComposeDraft()) draftID = key->id;
    }
    // A request for a draft that is not open would have no window to take it.
    if (!draftID || !openComposes.get().contains(*draftID)) return;
    composeCloseRequestedID.set(draftID);
}

bool ComposeState::takeComposeCloseRequest(const UUID& draftID) {
    // With no request pending the optional is empty and differs from each id, so the answer is
    // false.
    if (composeCloseRequestedID.get() != draftID) return false;
    composeCloseRequestedID.set(std::nullopt);
    return true;
}

std::vector<MailTemplate> ComposeState::templatesForAccount(const UUID& accountID) const {
    const auto account = owner_.accountList().accountWithID(accountID);
    const std::string email = account ? account->email : std::string();
    std::vector<MailTemplate> usable;
    for (const auto& mailTemplate : owner_.preferences().templates.get()) {
        // A template without an account email fits any account; the others need the account's
        // address, in whatever case.
        if (!mailTemplate.accountEmail || model::equalsIgnoringCase(*mailTemplate.accountEmail, email))
            usable.push_back(mailTemplate);
    }
    return usable;
}

ComposeState::TemplateRenderContext ComposeState::templateRenderContext(const ComposeDraft& draft) const {
    TemplateRenderContext context;
    auto recipients = model::parseAddressList(draft.to);
    if (!recipients.empty()) {
        // Only the first recipient is used: with Ann and Bob in To, the context names Ann. Without
        // a recipient both fields stay empty.
        context.recipientName = recipients.front().name;
        context.recipientEmail = recipients.front().email;
    }
    if (auto account = owner_.accountList().accountWithID(draft.accountId)) {
        context.myName = account->sendingDisplayName();
        if (!context.myName) context.myName = account->displayName;
    }
    context.date = Instant(std::chrono::time_point_cast<Instant::Duration>(owner_.scheduler().clock().wallNow()));
    return context;
}

void ComposeState::insertTemplate(const MailTemplate& mailTemplate) {
    auto key = keyComposeDraft();
    if (!key) return;
    signalInsertMailTemplate.emit(mailTemplate.id, key->id);
}
}  // namespace nalvo::state
