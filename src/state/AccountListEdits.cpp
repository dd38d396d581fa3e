// The settings of an account that live only on this computer, and dropping what
// Gmail sent until the next send-as refresh.

#include "state/AppState.h"

#include "base/Log.h"
#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Blank text becomes no value, so a field holds either real text or nothing: "  Work " gives
// "Work", while "   " and an absent value both give nullopt.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(model::trimWhitespace(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

// The shared path of the setters below. An unknown id returns before `change` is called, so a
// setter for an account that is no longer listed does nothing.
void AccountList::editAccount(const UUID& accountID, const std::function<void(model::MailAccount&)>& change) {
    const auto& list = accounts.get();
    const auto found = std::ranges::find_if(list, [&](const auto& a) { return a.id == accountID; });
    if (found == list.end()) return;
    const auto index = static_cast<std::size_t>(found - list.begin());
    model::MailAccount copy = *found;
    // The list is read-only through `get()`, so the edit is made on a copy; the store and the list
    // then receive the same edited account.
    change(copy);
    try {
        owner_.accountStore().upsertAccount(copy);
    } catch (const std::exception& error) {
        // Only logged: the list still takes the edit below, so the setting holds for this run even
        // when the row could not be written.
        log::error(owner_.logCategory, std::string("saving an account's settings failed: ") + error.what());
    }
    accounts.modify([&](auto& all) { all[index] = std::move(copy); });
}

void AccountList::updateAccount(const UUID& accountID, std::string customName, std::string colorName,
                                bool includeInUnifiedInbox) {
    // A copy from before the edit. Read afterwards, the account would already carry the new inbox
    // flag and the comparison below would find no difference.
    const auto before = accountWithID(accountID);
    if (!before) return;
    editAccount(accountID, [&](model::MailAccount& a) {
        a.customName = trimmedOrNone(customName);
        a.colorName = std::move(colorName);
        a.includeInUnifiedInbox = includeInUnifiedInbox;
    });
    // A new name or colour alone ends here. Only a flipped flag, such as true to false, reloads
    // the mailbox.
    if (before->includeInUnifiedInbox == includeInUnifiedInbox) return;
    owner_.mailboxList().reloadMailbox();
    if (owner_.search().isSearchActive.get())
        spawn(owner_.scheduler(), owner_.mailboxList().updateNewMailNotifications());
}

void AccountList::setSignatureOnReplies(const UUID& accountID, bool on) {
    editAccount(accountID, [&](model::MailAccount& a) { a.signatureOnReplies = on; });
}

void AccountList::setLocalSignature(const UUID& accountID, std::optional<std::string> html) {
    editAccount(accountID, [&](model::MailAccount& a) { a.localSignatureHTML = trimmedOrNone(html); });
}

void AccountList::setComposeFont(const UUID& accountID, std::optional<std::string> family, std::optional<double> size) {
    editAccount(accountID, [&](model::MailAccount& a) {
        a.composeFontFamily = std::move(family);
        a.composeFontSize = size;
    });
}

void AccountList::setLocalSendingName(const UUID& accountID, std::optional<std::string> name) {
    editAccount(accountID, [&](model::MailAccount& a) { a.localSendingName = trimmedOrNone(name); });
}

void AccountList::removeGmailSignature(const UUID& accountID) {
    editAccount(accountID, [](model::MailAccount& a) { a.gmailSignatureHTML.reset(); });
}

void AccountList::removeGmailDisplayName(const UUID& accountID) {
    editAccount(accountID, [](model::MailAccount& a) { a.gmailDisplayName.reset(); });
}

}  // namespace nalvo::state
