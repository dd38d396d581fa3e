#pragma once

#include "base/Task.h"
#include "base/UUID.h"
#include "model/MailLabel.h"
#include "model/MailboxSelection.h"
#include "state/Property.h"
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// The sidebar: labels of each account, favourites, the unified mailboxes shown,
// folders expanded, and the label editor. Main thread only.
class SidebarState {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit SidebarState(AppState& owner) : owner_(owner) {}
    SidebarState(const SidebarState&) = delete;
    SidebarState& operator=(const SidebarState&) = delete;

    Property<std::int64_t> sidebarFocusToken{0};
    Property<std::map<UUID, std::vector<model::MailLabel>>> labelsByAccount;
    Property<std::optional<model::MailLabel>> editingLabel;
    // Each account's user labels (no categories), name order; every account has an entry.
    void loadLabels();
    // labelsByAccount without labels hidden in Gmail's label list (unless selected).
    std::map<UUID, std::vector<model::MailLabel>> visibleLabelsByAccount() const;
    // The favourites that still resolve, in favourite order.
    std::vector<model::MailboxSelection> favoriteMailboxes() const;
    void toggleFavoriteMailbox(const model::MailboxSelection& selection);
    // Moves the shown favourites at `from` before position `to` (positions before
    // the move); favourites that do not resolve are dropped.
    void favoriteSidebarKeys(const std::set<std::size_t>& from, std::size_t to);
    struct MailboxDisplayName {
        std::string title;
        std::optional<std::string> accountName;
        friend bool operator==(const MailboxDisplayName&, const MailboxDisplayName&) = default;
    };
    MailboxDisplayName mailboxDisplayName(const model::MailboxSelection& selection) const;
    // `kind`: "UNREAD", "STARRED", ...; `accountScope`: the per-account mailboxes.
    bool isUnifiedMailboxShown(std::string_view kind, bool accountScope) const;
    void setUnifiedMailboxShown(std::string_view kind, bool accountScope, bool shown);
    std::vector<model::MailboxSelection> visibleUnifiedMailboxes() const;
    std::vector<std::string> visibleAccountMailboxes() const;
    void toggleSidebarAccountExpanded(const UUID& accountID);
    void setSidebarLabelPathExpanded(const std::string& pathKey, bool expanded);
    // Expands every folder above the label.
    void revealLabelInSidebar(const UUID& accountID, const std::string& gmailLabelID);
    void expandSidebarAccount(const UUID& accountID);
    // Opens the label editor for the label.
    void editLabel(model::MailLabel label);
    // The label editor's save: one update of the label in Gmail, then the account's
    // labels read again. False, with the error in the status line ("Could not save
    // the label"), when it failed; false and silent when the account is gone.
    Task<bool> updateLabel(model::MailLabel label, nlohmann::json body);
    // A new user label of the account with that full name and `extras` (colour,
    // visibilities) in Gmail, then the account's labels read again. None, with the
    // error in the status line ("Could not create the label"), when it failed.
    Task<std::optional<model::MailLabel>> createLabel(UUID accountID, std::string name, nlohmann::json extras);
    // The label editor closed.
    void endLabelEditing();
    // Falls back to All Inboxes when the selected account label is gone.
    void resetSelectionIfLabelMissing();
    // Arrow keys of the two columns; a move never wraps around.
    std::vector<model::MailboxSelection> sidebarRows() const;
    void moveSidebarSelection(int offset);
    void focusSidebar();
    void acknowledgeSidebarFocus();

private:
    friend class AppState;
    friend struct PreferenceTable;

    AppState& owner_;
};

}  // namespace nalvo::state
