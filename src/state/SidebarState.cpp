// The sidebar's data: labels per account, favourites, hidden mailboxes, display
// names and which sections and label folders are expanded.

#include "state/AppState.h"
#include "state/LabelPath.h"
#include "state/PreferenceReading.h"

#include <algorithm>

namespace nalvo::state {

namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

// Labels in this fixed list have no entry to look for in labelsByAccount, so callers check only
// that the account exists.
bool isAccountSystemLabel(std::string_view id) {
    return std::ranges::find(model::accountSystemLabelIds, id) != model::accountSystemLabelIds.end();
}

// The unified mailboxes of the sidebar after All Inboxes, with their hiding kind
// (empty: Snoozed, shown while snoozing is on).
struct UnifiedRow {
    Kind kind;
    std::string_view hiddenKind;
};
// The order here is the order of the rows in visibleUnifiedMailboxes. The texts become part of the
// stored hiding keys.
constexpr UnifiedRow unifiedRows[] = {
    {Kind::unread, "UNREAD"},       {Kind::starred, "STARRED"}, {Kind::snoozed, ""},
    {Kind::important, "IMPORTANT"}, {Kind::drafts, "DRAFT"},    {Kind::sent, "SENT"},
    {Kind::archive, "ARCHIVE"},     {Kind::spam, "SPAM"},       {Kind::trash, "TRASH"},
};

// The prefix keeps the two settings of one kind apart: STARRED gives "unified.STARRED" or
// "account.STARRED". These keys are saved, so a changed spelling would lose what the user has
// hidden.
std::string hiddenKey(std::string_view kind, bool accountScope) {
    return std::string(accountScope ? "account." : "unified.") + std::string(kind);
}

}  // namespace

// The new map is built in full and set once. The selection is checked last because that check
// needs the new labels.
void SidebarState::loadLabels() {
    std::map<UUID, std::vector<model::MailLabel>> loaded;
    for (const auto& account : owner_.accountList().accounts.get()) {
        // Taken before the read, so an account whose read fails still has an entry.
        auto& kept = loaded[account.id];
        try {
            for (auto& label : owner_.messageStore().fetchLabels(account.id)) {
                if (label.type == "user" && !label.gmailLabelId.starts_with("CATEGORY_"))
                    kept.push_back(std::move(label));
            }
        } catch (const std::exception&) {
            // A failed read leaves this account with no labels and the loop goes on, so the other
            // accounts keep theirs.
            kept.clear();
        }
    }
    labelsByAccount.set(std::move(loaded));
    resetSelectionIfLabelMissing();
}

std::map<UUID, std::vector<model::MailLabel>> SidebarState::visibleLabelsByAccount() const {
    std::map<UUID, std::vector<model::MailLabel>> visible;
    const auto& selection = owner_.mailboxList().mailboxSelection.get();
    for (const auto& [accountID, labels] : labelsByAccount.get()) {
        auto& shown = visible[accountID];
        for (const auto& label : labels) {
            // The account is compared as well as the id, so the same id in another account does
            // not count as selected.
            const bool selected = selection.kind() == Kind::label && selection.accountID() == accountID &&
                                  selection.gmailLabelID() == label.gmailLabelId;
            // Only the exact value "labelHide" hides a label; Gmail's "labelShowIfUnread" is shown
            // here whether or not it has unread mail.
            if (label.labelListVisibility == "labelHide" && !selected) continue;
            shown.push_back(label);
        }
    }
    return visible;
}

// Keys that do not resolve are left out of the result but stay in the preference, so such a
// favourite returns once its account or label is there again.
std::vector<model::MailboxSelection> SidebarState::favoriteMailboxes() const {
    std::vector<MailboxSelection> result;
    for (const auto& key : owner_.preferences().favoriteMailboxKeys.get()) {
        auto selection = MailboxSelection::fromStorageKey(key);
        if (!selection) continue;
        // Kinds other than account and label depend on no account data and stay valid.
        bool valid = true;
        if (selection->kind() == Kind::account) {
            valid = owner_.accountList().accountWithID(*selection->accountID()).has_value();
        } else if (selection->kind() == Kind::label) {
            if (isAccountSystemLabel(*selection->gmailLabelID())) {
                valid = owner_.accountList().accountWithID(*selection->accountID()).has_value();
            } else {
                // A user label must be among the loaded ones, so these favourites resolve only
                // after loadLabels has read their account.
                auto found = labelsByAccount.get().find(*selection->accountID());
                valid = found != labelsByAccount.get().end() &&
                        std::ranges::any_of(found->second, [&](const model::MailLabel& label) {
                            return label.gmailLabelId == *selection->gmailLabelID();
                        });
            }
        }
        if (valid) result.push_back(std::move(*selection));
    }
    return result;
}

// Works on the stored keys, not on the resolved favourites, so entries that do not resolve keep
// their place. A new favourite goes to the end.
void SidebarState::toggleFavoriteMailbox(const model::MailboxSelection& selection) {
    auto keys = owner_.preferences().favoriteMailboxKeys.get();
    const std::string key = selection.storageKey();
    if (auto found = std::ranges::find(keys, key); found != keys.end()) {
        keys.erase(found);
    } else {
        keys.push_back(key);
    }
    owner_.preferences().favoriteMailboxKeys.set(std::move(keys));
}

// Positions count the rows of favoriteMailboxes(), so the keys are rebuilt from it. With A B C D,
// `from` {0, 2} and `to` 3, the rest is B D, one of them lies before the target, and the result is
// B A C D.
void SidebarState::favoriteSidebarKeys(const std::set<std::size_t>& from, std::size_t to) {
    std::vector<std::string> keys;
    for (const auto& selection : favoriteMailboxes()) keys.push_back(selection.storageKey());
    to = std::min(to, keys.size());
    std::vector<std::string> moved;
    std::vector<std::string> rest;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (from.contains(i)) {
            moved.push_back(keys[i]);
        } else {
            // `to` counts rows before the move; counting only the unmoved ones ahead of it gives
            // the place in `rest`.
            if (i < to) ++insertAt;
            rest.push_back(keys[i]);
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
    owner_.preferences().favoriteMailboxKeys.set(std::move(rest));
}

SidebarState::MailboxDisplayName SidebarState::mailboxDisplayName(const model::MailboxSelection& selection) const {
    // Reads the account ID without a check, so it is called only for the account and label kinds,
    // which carry one.
    auto accountName = [&]() -> std::optional<std::string> {
        auto account = owner_.accountList().accountWithID(*selection.accountID());
        if (!account) return std::nullopt;
        return account->shortName();
    };
    switch (selection.kind()) {
        case Kind::account:
            return {"Inbox", accountName()};
        case Kind::label: {
            const std::string& id = *selection.gmailLabelID();
            if (isAccountSystemLabel(id)) return {model::systemLabelTitle(id), accountName()};
            // The id serves as the title until a loaded label with that id supplies its name.
            std::string title = labelLeafName(id);
            if (auto found = labelsByAccount.get().find(*selection.accountID()); found != labelsByAccount.get().end()) {
                for (const auto& label : found->second)
                    if (label.gmailLabelId == id) {
                        title = labelLeafName(label.name);
                        break;
                    }
            }
            return {title, accountName()};
        }
        default:
            return {selection.title(), std::nullopt};
    }
}

// Only hidden mailboxes are stored, so a kind the user never changed is shown.
bool SidebarState::isUnifiedMailboxShown(std::string_view kind, bool accountScope) const {
    return !owner_.preferences().hiddenSidebarMailboxes.get().contains(hiddenKey(kind, accountScope));
}

void SidebarState::setUnifiedMailboxShown(std::string_view kind, bool accountScope, bool shown) {
    const std::string key = hiddenKey(kind, accountScope);
    owner_.preferences().hiddenSidebarMailboxes.modify([&](std::set<std::string>& hidden) {
        if (shown) {
            hidden.erase(key);
        } else {
            hidden.insert(key);
        }
    });
    // Must follow the change above, since it reads the property again to get the set to save.
    owner_.writePreference("nalvo.hiddenSidebarMailboxes",
                           *prefs::storeSortedTexts(owner_.preferences().hiddenSidebarMailboxes.get()));
}

// All Inboxes is put in first without a check, so the list is never empty.
std::vector<model::MailboxSelection> SidebarState::visibleUnifiedMailboxes() const {
    std::vector<MailboxSelection> result{MailboxSelection(Kind::allInboxes)};
    for (const auto& row : unifiedRows) {
        // Snoozed has no hiding key and follows the snooze setting alone; the other rows use the
        // unified scope.
        const bool shown = row.hiddenKind.empty() ? owner_.preferences().snoozeEnabled.get()
                                                  : isUnifiedMailboxShown(row.hiddenKind, false);
        if (shown) result.emplace_back(row.kind);
    }
    return result;
}

std::vector<std::string> SidebarState::visibleAccountMailboxes() const {
    std::vector<std::string> result;
    for (auto kind : model::accountSystemLabelIds)
        if (isUnifiedMailboxShown(kind, true)) result.emplace_back(kind);
    return result;
}

void SidebarState::toggleSidebarAccountExpanded(const UUID& accountID) {
    auto expanded = owner_.preferences().expandedSidebarAccountIDs.get();
    // erase returns how many ids it removed; zero means the account was collapsed, so it is added.
    if (!expanded.erase(accountID)) expanded.insert(accountID);
    owner_.preferences().expandedSidebarAccountIDs.set(std::move(expanded));
}

// The key joins the account and the folder path, as revealLabelInSidebar builds it, so equal
// folder names in two accounts expand separately.
void SidebarState::setSidebarLabelPathExpanded(const std::string& pathKey, bool expanded) {
    auto paths = owner_.preferences().expandedSidebarLabelPaths.get();
    if (expanded) {
        paths.insert(pathKey);
    } else {
        paths.erase(pathKey);
    }
    owner_.preferences().expandedSidebarLabelPaths.set(std::move(paths));
}

// Does nothing when the account or the label is not loaded.
void SidebarState::revealLabelInSidebar(const UUID& accountID, const std::string& gmailLabelID) {
    auto found = labelsByAccount.get().find(accountID);
    if (found == labelsByAccount.get().end()) return;
    auto label = std::ranges::find(found->second, gmailLabelID, &model::MailLabel::gmailLabelId);
    if (label == found->second.end()) return;
    const auto parts = labelPathParts(label->name);
    std::string path;
    // Stops before the last part, which is the label itself: parts Work, Clients, Acme expand
    // "Work" and then "Work/Clients". Writing the bound as i + 1 also keeps an empty list from
    // wrapping below zero.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i) path += "/";
        path += parts[i];
        setSidebarLabelPathExpanded(accountID.text() + "|" + path, true);
    }
}

void SidebarState::expandSidebarAccount(const UUID& accountID) {
    // Leaves the property untouched when the account is already expanded.
    if (owner_.preferences().expandedSidebarAccountIDs.get().contains(accountID)) return;
    owner_.preferences().expandedSidebarAccountIDs.modify([&](auto& ids) { ids.insert(accountID); });
}

void SidebarState::editLabel(model::MailLabel label) { editingLabel.set(std::move(label)); }

}  // namespace nalvo::state
