#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "model/MailboxSelection.h"
#include "labels/LabelDisplay.h"
#include "labels/LabelTree.h"
#include "viewrules/list/ListSplices.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::ui {

// The place of a row in its account's card.
enum class SidebarAccountGroupPosition { single, top, middle, bottom };

// The label ids whose mailboxes take dropped conversations ("DRAFT" does not).
bool isSystemMailboxDropLabelID(std::string_view labelID);
// The symbol name and row label id of a selection in the sidebar.
std::string sidebarMailboxSymbol(const model::MailboxSelection& selection);
std::string sidebarMailboxLabelID(const model::MailboxSelection& selection);

// What the sidebar shows, read from the state object.
struct SidebarInputs {
    std::vector<model::MailboxSelection> favorites;  // the ones that resolve, in order
    std::vector<model::MailboxSelection> unified;
    std::vector<model::MailAccount> accounts;  // visible accounts
    bool hasActiveProfile = false;
    LabelsByAccount labels;  // visible labels
    std::set<UUID> expandedAccounts;
    std::set<std::string> expandedLabelPaths;
    bool showAccountMailboxes = false;
    std::vector<std::string> accountMailboxIDs;
    bool dropOntoMailboxes = true;
    model::MailboxSelection selection{model::MailboxSelection::Kind::allInboxes};

    // What rows show beyond their place.
    bool showLabelColors = false;
    bool showEmail = false;
    std::set<UUID> accountsNeedingSignIn;
    LabelsByAccount allLabels;  // favourites of labels take their colour from here
    std::function<std::int64_t(const model::MailboxSelection&)> countOf;  // none: no counts
    struct DisplayName {
        std::string title;
        std::optional<std::string> accountName;
        friend bool operator==(const DisplayName&, const DisplayName&) = default;
    };
    std::function<DisplayName(const model::MailboxSelection&)> displayNameOf;  // none: the selection's title
};

// One row of the sidebar list, in display order (section headers are rows too).
struct SidebarRow {
    enum class Kind { sectionHeader, favorite, unified, accountHeader, accountSingle, accountMailbox, labelFolder };
    enum class Drop { none, conversation, systemMailbox };

    Kind kind = Kind::sectionHeader;
    std::string title;                                    // section headers and folder segments
    std::optional<model::MailboxSelection> selection;     // selectable rows: what choosing the row selects
    std::optional<model::MailboxSelection> countSelection;  // none: no count
    bool isSelected = false;                              // draws the selection background

    // Account groups.
    std::optional<UUID> accountID;
    std::string accountColor;  // one of the eight names
    SidebarAccountGroupPosition position = SidebarAccountGroupPosition::single;
    double topGap = 0;         // 4 above every account group but the first
    bool isExpanded = false;   // headers and folders
    bool hasMailboxRows = false;  // headers: clicking selects the inbox when false

    // Label rows.
    int depth = 0;
    std::string nodeID;
    std::optional<model::MailLabel> label;
    bool hasChildren = false;

    Drop drop = Drop::none;
    std::optional<std::string> dropLabelID;  // label of a conversation drop, or the system mailbox

    // What the row's favourites menu adds or removes; none: no such menu.
    std::optional<model::MailboxSelection> favoriteTarget;
    // Folders: a click toggles the folder (and selects its label, if it has one).
    bool togglesOnClick = false;

    // What the row shows beyond its place.
    std::int64_t count = 0;  // the badge; below 1: none
    std::optional<std::array<double, 3>> tagColour;  // labels and label favourites, with colours on
    std::optional<SidebarInputs::DisplayName> displayName;  // favourites
    // Account headers and single rows: only what they show of the account, so a sync
    // that stamps its time leaves the row alone.
    struct AccountLook {
        std::string shortName;
        std::string colorName;
        std::string email;
        friend bool operator==(const AccountLook&, const AccountLook&) = default;
    };
    std::optional<AccountLook> account;
    bool showEmail = false;
    bool needsSignIn = false;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

// The row's widget name and its identity across updates: "sidebar-section-<title>",
// "sidebar-favorite-<storage key>", "sidebar-account-<UUID>", "sidebar-folder-<UUID>|<path>"
// (label rows with children or without a label), else "sidebar-row-<storage key>".
std::string sidebarRowName(const SidebarRow& row);

// How the rows shown become new rows: splices of the list by row name, then, for
// each new row that was kept, what changed in it. Kept rows keep their widgets.
struct SidebarUpdate {
    enum class Change { none, inserted, count, content };
    std::vector<list::ListSplice> splices;
    std::vector<Change> changes;  // by new row index
    // New rows whose badge appears: a count of 1 or more where there was none.
    std::vector<std::size_t> appearingBadges;
};
SidebarUpdate sidebarUpdate(const std::vector<SidebarRow>& from, const std::vector<SidebarRow>& to);

std::vector<SidebarRow> buildSidebarRows(const SidebarInputs& inputs);

// The title of a row's favourites menu item for `target`.
std::string favoriteToggleTitle(const std::vector<std::string>& favoriteKeys, const model::MailboxSelection& target);

// The index of the selection's row among the rows above (headers count; favourite
// rows never match); 1 when nothing matches.
std::size_t preferredFocusRow(const SidebarInputs& inputs);

// One piece of the outline of a row of an account card, in top-down coordinates.
struct OutlineSegment {
    enum class Kind { moveTo, lineTo, arc, roundedRect };
    Kind kind;
    double x = 0, y = 0;          // point, arc centre, or rect origin
    double radius = 0;            // arc radius or corner size
    double startAngle = 0, endAngle = 0;  // radians, clockwise on screen
    double width = 0, height = 0;  // roundedRect only
    friend bool operator==(const OutlineSegment&, const OutlineSegment&) = default;
};
std::vector<OutlineSegment> sidebarAccountGroupOutline(SidebarAccountGroupPosition position, double minX, double minY,
                                                       double maxX, double maxY, double cornerRadius);

}  // namespace nalvo::ui
