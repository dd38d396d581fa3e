// Drafts live only in Gmail: saving writes the whole outgoing message as a Gmail
// draft, deleting removes it there and from the cache.

#include "state/AppState.h"

#include "base/ErrorText.h"
#include "base/Log.h"
#include "compose/ReplyQuoting.h"
#include "editor/InlineImageStore.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

namespace nalvo::state {

// Serves saving and sending alike. An empty result means the reason is already in the status line,
// so callers just stop. When saving, only an unknown account or the size limit can refuse the
// draft.
std::optional<ComposeState::OutgoingCheck> ComposeState::checkOutgoing(const ComposeDraft& draft, bool forSending) {
    const auto account = owner_.accountList().accountWithID(draft.accountId);
    if (!account) {
        owner_.statusLine().showErrorMessage("Unknown sending account.");
        return std::nullopt;
    }
    // Read as the compose window reads its tokens. A draft keeps whatever its fields
    // hold, a half-typed address too: only a message that goes out must have a
    // recipient and addresses that can be delivered, exactly as the window showed them.
    const auto to = model::parseRecipientList(draft.to);
    if (forSending && to.empty()) {
        owner_.statusLine().showErrorMessage("Add at least one recipient.");
        return std::nullopt;
    }
    const auto cc = model::parseRecipientList(draft.cc);
    const auto bcc = model::parseRecipientList(draft.bcc);
    const std::pair<const std::vector<model::MailAddress>*, const char*> fields[] = {
        {&to, "To"}, {&cc, "Cc"}, {&bcc, "Bcc"}};
    // The fields are checked in the order To, Cc, Bcc and the first bad address ends the check: a
    // good To and a bad entry in Cc give "Invalid Cc address."
    for (const auto& [recipients, label] : fields) {
        for (const auto& recipient : *recipients) {
            if (forSending && !model::isValidEmailAddress(recipient.email)) {
                owner_.statusLine().showErrorMessage(std::string("Invalid ") + label + " address.");
                return std::nullopt;
            }
        }
    }
    const auto formatted = [](const std::vector<model::MailAddress>& recipients) {
        std::vector<std::string> entries;
        // A saved draft reads back as the window showed it, an invalid address too.
        for (const auto& recipient : recipients)
            entries.push_back(model::formatRecipientEntry(recipient.name, recipient.email));
        return entries;
    };
    OutgoingCheck check;
    compose::OutgoingMessage& out = check.message;
    const auto name = account->sendingDisplayName();
    out.from = model::formatAddress(name, account->email);
    out.to = formatted(to);
    out.cc = formatted(cc);
    out.bcc = formatted(bcc);
    out.subject = draft.subject;
    // The bodies are put together with the quoted original here, so the size check below measures
    // what goes out and not just what was typed.
    const compose::OutgoingBodies bodies =
        compose::composeOutgoingBodies(draft.bodyPlain, draft.bodyHTML, draft.isRichBody, draft.quotedOriginal);
    out.plainText = bodies.plainText;
    out.html = bodies.html;
    out.isRich = bodies.isRich;
    out.attachments = draft.attachments;
    out.inReplyTo = draft.inReplyTo;
    out.references = draft.references;
    // The bytes of the inline images are counted apart from the HTML text. A plain message counts
    // neither its HTML nor these images.
    const std::int64_t inlineBytes =
        out.isRich ? static_cast<std::int64_t>(editor::InlineImageStore::totalSize(out.html)) : 0;
    const std::int64_t size = compose::estimatedMessageSize(out.plainText, out.isRich ? out.html : std::string_view(),
                                                            out.attachments, inlineBytes);
    if (compose::exceedsGmailSizeLimit(size)) {
        owner_.statusLine().showErrorMessage("Attachments exceed Gmail's 25 MB limit.");
        return std::nullopt;
    }
    return check;
}

// Expects a check that checkOutgoing has passed. The builder gets a callback that turns the images
// found in a piece of HTML into message parts, so it needs no knowledge of the image store.
std::string ComposeState::buildOutgoingMIME(const OutgoingCheck& check) const {
    const auto parts = [](std::string_view html) {
        std::vector<compose::InlineImagePart> found;
        for (auto& part : editor::InlineImageStore::parts(html))
            found.push_back({part.cid, part.url.string(), std::move(part.mimeType), std::move(part.filename)});
        return found;
    };
    return compose::buildMIMEMessage(check.message, parts);
}

Task<std::optional<ComposeDraft>> ComposeState::saveDraft(ComposeDraft draft) {
    // Checked before anything is queued, so a refused draft leaves no entry in draftSaves_.
    // saveDraftNow checks again, because this save may wait for an earlier one and the account can
    // be gone by then.
    if (!checkOutgoing(draft, false)) co_return std::nullopt;
    // One save in flight per draft: a second save waits for the first and then
    // writes to the Gmail draft it made, so two quick saves make one draft.
    std::optional<SharedTask<std::optional<ComposeDraft>>> previous;
    if (auto found = draftSaves_.find(draft.id); found != draftSaves_.end()) previous = found->second;
    // The lambda captures nothing and takes all it needs as parameters: a coroutine keeps its
    // parameters in its own frame, while captures would live in the lambda object, which can go
    // away before the task ends.
    auto work = [](AppState* self, std::optional<SharedTask<std::optional<ComposeDraft>>> before,
                   ComposeDraft next) -> Task<std::optional<ComposeDraft>> {
        if (before) {
            std::optional<ComposeDraft> earlier;
            try {
                // A failure of the earlier save is dropped here, since it must not stop this one
                // from writing its newer text.
                earlier = co_await before->get();
            } catch (...) {
            }
            // Two quick saves of a new draft: the first creates Gmail draft A, the second was
            // handed in without an id, takes over A and so updates it. After a change of account
            // the id is not taken over, as it names a draft of the other account.
            if (earlier && earlier->accountId == next.accountId && !next.gmailDraftId) {
                next.gmailDraftId = earlier->gmailDraftId;
                next.gmailMessageId = earlier->gmailMessageId;
            }
        }
        co_return co_await self->compose().saveDraftNow(std::move(next));
    };
    // Read before the draft is moved into the task; the cleanup after the await needs it.
    const UUID id = draft.id;
    SharedTask<std::optional<ComposeDraft>> mine(owner_.scheduler(),
                                                 work(&owner_, std::move(previous), std::move(draft)));
    // Registered before the await, so a save that arrives meanwhile finds this one and waits for
    // it. A third save then waits for the second, which forms a chain.
    draftSaves_.insert_or_assign(id, mine);
    std::optional<ComposeDraft> result;
    std::exception_ptr failure;
    try {
        result = co_await mine.get();
    } catch (...) {
        // Held back so that the map is cleaned up before the exception goes on.
        failure = std::current_exception();
    }
    // A later save may have replaced the entry. Erasing that one would let yet another save start
    // beside it, so only this save's own entry is removed.
    if (auto found = draftSaves_.find(id); found != draftSaves_.end() && found->second == mine)
        draftSaves_.erase(found);
    if (failure) std::rethrow_exception(failure);  // only a cancellation of this await
    co_return result;
}

// Does the actual write and expects to be called through saveDraft, which puts the saves of one
// draft in a row. Each return after beginSyncing is paired with endSyncing; a new early return
// must do the same.
Task<std::optional<ComposeDraft>> ComposeState::saveDraftNow(ComposeDraft draft) {
    const auto check = checkOutgoing(draft, false);
    if (!check) co_return std::nullopt;
    owner_.mailSync().beginSyncing();
    // Fixed before the write, because it is needed again afterwards: a draft without a Gmail id is
    // created with POST on "/drafts", one with an id is replaced with PUT on its own path.
    const bool creates = !draft.gmailDraftId;
    ComposeDraft saved = draft;
    try {
        const std::string raw = buildOutgoingMIME(*check);
        const std::string token = co_await owner_.accountList().accessToken(draft.accountId);
        // One awaited call per branch (an await inside ?: miscompiles with GCC 12).
        const std::string method = creates ? "POST" : "PUT";
        const std::string path =
            creates ? std::string("/drafts") : gmail::GmailAPIClient::draftPath(*draft.gmailDraftId);
        const gmail::GmailDraftWriteResponse answer =
            co_await owner_.gmailClient().saveDraft(raw, draft.threadId, method, path, token);
        saved.gmailDraftId = answer.id;
        saved.gmailMessageId = answer.message.id;
        // The baseline comes from the copy that was written, not from the open draft, so text
        // typed during the save still differs from it.
        saved.baselineSnapshot = saved.snapshot();
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Save draft failed");
        owner_.mailSync().endSyncing();
        co_return std::nullopt;
    }

    // Looked up only after the awaits, since the window may have been closed, edited or moved to
    // another account while the request ran.
    const auto open = owner_.compose().composeDraftWithID(saved.id);
    // A message held for undo send may have no open draft, yet its Gmail draft must not be taken
    // for a discarded one.
    const bool held = pendingSend.get() && pendingSend.get()->draft.id == saved.id;
    if (!open && creates && !held) {
        // Discarded while the save ran: the draft it made must not linger in Gmail.
        try {
            // Only a draft that this very save created is removed; one that was in Gmail before
            // stays. If the removal fails it is just logged, and the caller gets no draft either
            // way.
            const std::string token = co_await owner_.accountList().accessToken(saved.accountId);
            co_await owner_.gmailClient().deletePath(gmail::GmailAPIClient::draftPath(*saved.gmailDraftId), token);
        } catch (...) {
            log::notice(owner_.logCategory, "draft saved after discard not removed: " +
                                                cutAtCharacter(describeError(std::current_exception()), 300));
        }
        owner_.mailSync().endSyncing();
        co_return std::nullopt;
    }
    if (open) {
        if (open->accountId == saved.accountId) {
            // Text typed meanwhile stays; only the Gmail identity is taken over.
            ComposeDraft updated = *open;
            updated.gmailDraftId = saved.gmailDraftId;
            updated.gmailMessageId = saved.gmailMessageId;
            updated.baselineSnapshot = saved.baselineSnapshot;
            owner_.compose().updateComposeDraft(std::move(updated));
        } else {
            // The From menu moved the draft while it was saved: this copy is the old account's.
            oldDraftsToRemove_[saved.id].push_back({saved.accountId, saved.gmailDraftId, saved.gmailMessageId});
        }
    }
    // An entry added just above survives this call, because its account is the one just saved. It
    // goes when the draft is first saved under its new account.
    removeOldDraftsAfterSave(saved);
    co_await reloadDraftsMailboxIfShown();
    owner_.statusLine().showStatus("Draft saved");
    owner_.mailSync().endSyncing();
    co_return saved;
}

Task<void> ComposeState::reloadDraftsMailboxIfShown() {
    if (owner_.mailboxList().mailboxSelection.get().systemLabelId() == std::optional<std::string>("DRAFT"))
        co_await owner_.mailSync().syncSelectedMailbox(false);
}

// A failure in the store is logged and not passed on, so the callers still reload the list after
// the cache step.
void ComposeState::deleteCachedMessage(const UUID& accountID, const std::string& gmailMessageId) {
    try {
        owner_.messageStore().deleteMessage(accountID, gmailMessageId);
    } catch (const std::exception& error) {
        log::notice(owner_.logCategory, std::string("cached draft not removed: ") + error.what());
    }
}

// Gmail comes first: if the token, the lookup or the deletion fails, the windows, the selection
// and the cache are left as they were. Only after Gmail has deleted the draft is the local state
// brought in line.
Task<bool> ComposeState::deleteDraft(UUID accountID, std::optional<std::string> gmailDraftId,
                                     std::optional<std::string> gmailMessageId, std::optional<UUID> localMessageID) {
    owner_.mailSync().beginSyncing();
    std::string draftID;
    try {
        const std::string token = co_await owner_.accountList().accessToken(accountID);
        std::optional<std::string> found = gmailDraftId;
        // The draft id is looked up by message id only when the caller does not know it. With
        // neither id there is nothing to search for, and the error below is shown.
        if (!found && gmailMessageId) found = co_await owner_.gmailClient().findDraftID(*gmailMessageId, token);
        if (!found) {
            owner_.statusLine().showErrorMessage("Could not find this draft in Gmail.");
            owner_.mailSync().endSyncing();
            co_return false;
        }
        draftID = *found;
        co_await owner_.gmailClient().deletePath(gmail::GmailAPIClient::draftPath(draftID), token);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Delete draft failed");
        owner_.mailSync().endSyncing();
        co_return false;
    }
    // The ids are gathered first, because closeCompose erases from the very map this loop walks.
    std::vector<UUID> holding;
    for (const auto& [id, open] : owner_.compose().openComposes.get()) {
        // The test that gmailMessageId is set matters: two empty optionals compare equal, so
        // without it each open draft that was never saved would be closed too.
        if (open.gmailDraftId == draftID || (gmailMessageId && open.gmailMessageId == gmailMessageId))
            holding.push_back(id);
    }
    for (const UUID& id : holding) owner_.compose().closeCompose(id);
    if (localMessageID) {
        owner_.mailboxList().selectedMessageIDs.modify([&](auto& ids) { ids.erase(*localMessageID); });
        if (owner_.mailboxList().lastSelectedMessageID.get() == localMessageID) {
            const auto& remaining = owner_.mailboxList().selectedMessageIDs.get();
            // When the deleted message was the last one selected, the first of those still
            // selected takes its place, or none if the selection is now empty.
            owner_.mailboxList().lastSelectedMessageID.set(remaining.empty() ? std::nullopt
                                                                             : std::optional<UUID>(*remaining.begin()));
        }
        owner_.mailboxList().validateSelectionAnchor();
    }
    // Removed before the reload, so that the list is not filled with the deleted draft again.
    if (gmailMessageId) deleteCachedMessage(accountID, *gmailMessageId);
    owner_.mailboxList().reloadMailbox();
    if (owner_.mailboxList().mailboxSelection.get().systemLabelId() == std::optional<std::string>("DRAFT"))
        co_await owner_.mailSync().syncSelectedMailbox(false);
    owner_.statusLine().showStatus("Draft deleted");
    owner_.mailSync().endSyncing();
    co_return true;
}

// Only notes the old copy; nothing is deleted until a save under another account succeeds, so
// there is a copy in Gmail throughout. Several moves add up: saved under A, then under B, then
// moved to C leaves one entry to remove for each account still waiting.
void ComposeState::switchDraftAccount(const UUID& draftID, const UUID& oldAccountID,
                                      std::optional<std::string> oldDraftId, std::optional<std::string> oldMessageId) {
    if (!oldDraftId && !oldMessageId) return;  // never saved
    oldDraftsToRemove_[draftID].push_back({oldAccountID, std::move(oldDraftId), std::move(oldMessageId)});
}

void ComposeState::removeOldDraftsAfterSave(const ComposeDraft& saved) {
    auto found = oldDraftsToRemove_.find(saved.id);
    if (found == oldDraftsToRemove_.end()) return;
    std::vector<OldDraft> keep;
    for (OldDraft& old : found->second) {
        // Example: a draft saved in A moves to B, and its first save under B removes the copy in
        // A. If it is back in A when saved, the entry for A is kept.
        if (old.accountID == saved.accountId) {
            keep.push_back(std::move(old));  // moved back before removal: nothing to remove
            continue;
        }
        // Runs on its own, so the save does not wait for it. The coroutine takes its arguments by
        // value and does not depend on the entries dropped below.
        spawn(owner_.scheduler(), removeOldDraft(old.accountID, old.draftId, old.messageId));
    }
    found->second = std::move(keep);
    if (found->second.empty()) oldDraftsToRemove_.erase(found);
}

Task<void> ComposeState::removeOldDraft(UUID oldAccountID, std::optional<std::string> oldDraftId,
                                        std::optional<std::string> oldMessageId) {
    // This task is detached and may outlast the owner. The weak pointer tells whether the owner
    // still exists, and it is asked before the cache, the list or the log is touched.
    const std::weak_ptr<int> alive = owner_.lifetime_;
    try {
        const std::string token = co_await owner_.accountList().accessToken(oldAccountID);
        std::optional<std::string> draftID = oldDraftId;
        if (!draftID && oldMessageId) draftID = co_await owner_.gmailClient().findDraftID(*oldMessageId, token);
        if (alive.expired()) co_return;
        // Gmail no longer has a draft for this message, so just the cached copy is left to remove.
        if (!draftID) {
            if (oldMessageId) deleteCachedMessage(oldAccountID, *oldMessageId);
            owner_.mailboxList().reloadMailbox();
            co_return;
        }
        co_await owner_.gmailClient().deletePath(gmail::GmailAPIClient::draftPath(*draftID), token);
    } catch (...) {
        if (alive.expired()) co_return;
        log::notice(owner_.logCategory, "old draft not removed after From switch: " +
                                            cutAtCharacter(describeError(std::current_exception()), 300));
        co_return;
    }
    if (alive.expired()) co_return;
    if (oldMessageId) deleteCachedMessage(oldAccountID, *oldMessageId);
    owner_.mailboxList().reloadMailbox();
}

}  // namespace nalvo::state
