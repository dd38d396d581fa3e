/*
 * Turns the sidebar's inputs into a flat, ordered list of rows and works out how one list becomes
 * the next. Building runs in two passes: the first places favourites, mailboxes and account cards
 * with their selection and drop rules, the second fills in counts, names and colours. Names
 * derived from the rows give them their identity, and the update step matches old and new lists by
 * these names. The focus lookup counts through the same inputs without building rows, so its walk
 * has to follow the builder's order and skip rules. Card outlines depend only on a row's position
 * and bounds.
 */
#include "viewrules/main/SidebarModel.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <unordered_map>

namespace nalvo::ui {

namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using Row = SidebarRow;

bool isAccountSystemLabel(std::string_view id) {
    return std::ranges::find(model::accountSystemLabelIds, id) != model::accountSystemLabelIds.end();
}

// Returns a copy, and an empty list for an account without an entry, so callers treat "no entry"
// and "no labels" alike.
std::vector<model::MailLabel> labelsOf(const SidebarInputs& inputs, const UUID& accountID) {
    auto found = inputs.labels.find(accountID);
    return found == inputs.labels.end() ? std::vector<model::MailLabel>{} : found->second;
}

// An empty lastRowID equals no row id, so the result is then middle. Callers must pass ids in the
// form used for lastRowID: the node id for label rows, "mailbox:" plus the label id for mailbox
// rows.
SidebarAccountGroupPosition innerPosition(const std::optional<std::string>& lastRowID, const std::string& rowID) {
    return lastRowID == rowID ? SidebarAccountGroupPosition::bottom : SidebarAccountGroupPosition::middle;
}

// Adds the label tree depth first, parent before children, going down only into expanded folders.
// `group` is the template each row starts from and must carry the account id, which is
// dereferenced here. lastRowID is handed down unchanged, so the card's bottom edge can fall on a
// nested row.
void appendLabelRows(const std::vector<LabelFolderNode>& nodes, const SidebarInputs& inputs, const Row& group,
                     int depth, const std::optional<std::string>& lastRowID, std::vector<Row>& rows) {
    for (const auto& node : nodes) {
        // A node with neither label nor children would have nothing to select or open. walkLabels
        // leaves the same nodes out of its count.
        if (node.children.empty() && !node.label) continue;
        Row row = group;
        row.kind = Row::Kind::labelFolder;
        row.title = node.segment;
        row.depth = depth;
        row.nodeID = node.id;
        row.label = node.label;
        row.hasChildren = !node.children.empty();
        row.togglesOnClick = row.hasChildren;
        // A stored expansion key counts only while the node has children, so a leaf is never
        // marked expanded.
        row.isExpanded = row.hasChildren && inputs.expandedLabelPaths.contains(labelExpansionKey(*group.accountID, node.id));
        row.position = innerPosition(lastRowID, node.id);
        // A folder without a label keeps no selection, drop or favourites target; a click can only
        // toggle it.
        if (node.label) {
            const auto selection = MailboxSelection::label(*group.accountID, node.label->gmailLabelId);
            row.selection = selection;
            row.isSelected = inputs.selection == selection;
            row.drop = Row::Drop::conversation;
            row.dropLabelID = node.label->gmailLabelId;
            row.favoriteTarget = selection;
        }
        rows.push_back(row);
        if (row.isExpanded) appendLabelRows(node.children, inputs, group, depth + 1, lastRowID, rows);
    }
}

// Adds one account's card in one of three shapes: a single row, a collapsed header, or an open
// header followed by the Inbox row, the mailbox rows and the label rows.
void appendAccountGroup(const SidebarInputs& inputs, const model::MailAccount& account, double gap,
                        std::vector<Row>& rows) {
    const auto labels = labelsOf(inputs, account.id);
    const auto mailboxRows = accountMailboxSelections(account.id, inputs.showAccountMailboxes, inputs.accountMailboxIDs);
    const auto accountSelection = MailboxSelection::account(account.id);

    Row group;
    group.accountID = account.id;
    group.accountColor = std::string(accountColor(account.colorName));

    // With nothing to open, the account row stands for the mailbox itself: it selects, counts and
    // takes drops, and expandedAccounts is not consulted.
    if (labels.empty() && mailboxRows.empty()) {
        Row row = group;
        row.kind = Row::Kind::accountSingle;
        row.selection = accountSelection;
        row.countSelection = accountSelection;
        row.isSelected = inputs.selection == accountSelection;
        row.position = SidebarAccountGroupPosition::single;
        row.topGap = gap;
        row.drop = Row::Drop::conversation;
        row.favoriteTarget = accountSelection;
        rows.push_back(row);
        return;
    }

    const auto tree = LabelTreeBuilder::build(labels);
    const bool expanded = inputs.expandedAccounts.contains(account.id);
    const bool hasMailboxRows = !mailboxRows.empty();
    // The card's last row has to be known before rows are added, because each gets its position as
    // it is made. Label rows follow mailbox rows, so the last visible label wins: with visible
    // nodes A then B, B becomes the bottom. With no visible label, the last mailbox row closes the
    // card.
    std::optional<std::string> lastRowID;
    if (expanded) {
        std::vector<std::string> ids;
        collectVisibleLabelNodeIDs(tree, account.id, inputs.expandedLabelPaths, ids);
        if (!ids.empty()) {
            lastRowID = ids.back();
        } else if (hasMailboxRows) {
            lastRowID = "mailbox:" + sidebarMailboxLabelID(mailboxRows.back());
        }
    }

    Row header = group;
    header.kind = Row::Kind::accountHeader;
    header.hasMailboxRows = hasMailboxRows;
    header.isExpanded = expanded;
    // Once the Inbox row shows below, it carries the account's count and highlight; keeping them
    // on the header as well would show both twice. The favourites target stays on the header, as
    // the Inbox row has none.
    const bool headerQuiet = expanded && hasMailboxRows;
    if (!headerQuiet) header.countSelection = accountSelection;
    header.isSelected = !headerQuiet && inputs.selection == accountSelection;
    header.position = expanded ? SidebarAccountGroupPosition::top : SidebarAccountGroupPosition::single;
    header.topGap = gap;
    header.drop = Row::Drop::conversation;
    header.favoriteTarget = accountSelection;
    rows.push_back(header);
    if (!expanded) return;

    if (hasMailboxRows) {
        Row inbox = group;
        inbox.kind = Row::Kind::accountMailbox;
        inbox.selection = accountSelection;
        inbox.countSelection = accountSelection;
        inbox.isSelected = inputs.selection == accountSelection;
        inbox.position = innerPosition(lastRowID, "mailbox:INBOX");
        inbox.drop = Row::Drop::conversation;
        rows.push_back(inbox);
    }
    for (const auto& selection : mailboxRows) {
        const auto labelID = sidebarMailboxLabelID(selection);
        Row row = group;
        row.kind = Row::Kind::accountMailbox;
        row.selection = selection;
        row.countSelection = selection;
        row.isSelected = inputs.selection == selection;
        row.position = innerPosition(lastRowID, "mailbox:" + labelID);
        if (inputs.dropOntoMailboxes && isSystemMailboxDropLabelID(labelID)) {
            row.drop = Row::Drop::systemMailbox;
            row.dropLabelID = labelID;
        }
        row.favoriteTarget = selection;
        rows.push_back(row);
    }
    appendLabelRows(tree, inputs, group, 1, lastRowID, rows);
}

std::optional<std::array<double, 3>> tagColourOf(const std::optional<model::MailLabel>& label, bool showColors) {
    if (!showColors || !label || !label->colorBackground) return std::nullopt;
    return labelColorComponents(*label->colorBackground);
}

// Fills in what each row shows beyond its place.
void describeRows(const SidebarInputs& inputs, std::vector<Row>& rows) {
    for (auto& row : rows) {
        // Either the count selection or the callback may be missing; the count then keeps its
        // default 0, which means no badge.
        if (row.countSelection && inputs.countOf) row.count = inputs.countOf(*row.countSelection);
        switch (row.kind) {
            case Row::Kind::favorite: {
                const auto& selection = *row.selection;
                row.displayName = inputs.displayNameOf ? inputs.displayNameOf(selection)
                                                       : SidebarInputs::DisplayName{selection.title(), std::nullopt};
                // An empty mailbox id marks a label that is not an account system label, and only
                // such favourites get a tag colour. The lookup uses allLabels, so a label missing
                // from the visible ones can still supply its colour.
                if (selection.kind() == Kind::label && sidebarMailboxLabelID(selection).empty()) {
                    std::optional<model::MailLabel> label;
                    if (auto found = inputs.allLabels.find(*selection.accountID()); found != inputs.allLabels.end())
                        for (const auto& candidate : found->second)
                            if (candidate.gmailLabelId == selection.gmailLabelID()) label = candidate;
                    row.tagColour = tagColourOf(label, inputs.showLabelColors);
                }
                break;
            }
            case Row::Kind::accountHeader:
            case Row::Kind::accountSingle:
                for (const auto& account : inputs.accounts)
                    if (account.id == *row.accountID)
                        row.account = Row::AccountLook{account.shortName(), account.colorName, account.email};
                row.showEmail = inputs.showEmail;
                row.needsSignIn = inputs.accountsNeedingSignIn.contains(*row.accountID);
                break;
            case Row::Kind::labelFolder:
                row.tagColour = tagColourOf(row.label, inputs.showLabelColors);
                break;
            default:
                break;
        }
    }
}

}  // namespace

// An exact, case-sensitive match. The empty id is not in the list, which is how mailboxes without
// an id end up refusing drops.
bool isSystemMailboxDropLabelID(std::string_view labelID) {
    static constexpr std::array<std::string_view, 7> ids = {"INBOX", "TRASH", "ARCHIVE", "SPAM",
                                                            "STARRED", "IMPORTANT", "SENT"};
    return std::ranges::find(ids, labelID) != ids.end();
}

// Labels outside the account system labels fall back to the plain tray. Kinds without a case of
// their own are looked up by system label id, or by an empty id when they have none.
std::string sidebarMailboxSymbol(const MailboxSelection& selection) {
    switch (selection.kind()) {
        case Kind::account:
            return "tray";
        case Kind::label: {
            const auto& id = selection.gmailLabelID().value_or("");
            return isAccountSystemLabel(id) ? model::systemLabelSymbol(id) : "tray";
        }
        case Kind::allInboxes:
            return "tray.2";
        case Kind::unread:
            return "envelope.badge";
        case Kind::snoozed:
            return "clock";
        default:
            return model::systemLabelSymbol(selection.systemLabelId().value_or(""));
    }
}

// An empty result means the selection maps to no single mailbox id; describeRows relies on it to
// tell other labels from system ones. All inboxes gives an empty id here too, so buildSidebarRows
// supplies "INBOX" for its drops itself.
std::string sidebarMailboxLabelID(const MailboxSelection& selection) {
    switch (selection.kind()) {
        case Kind::account:
            return "INBOX";
        case Kind::label: {
            const auto& id = selection.gmailLabelID().value_or("");
            return isAccountSystemLabel(id) ? id : "";
        }
        case Kind::allInboxes:
        case Kind::unread:
        case Kind::snoozed:
            return "";
        default:
            return selection.systemLabelId().value_or("");
    }
}

// Appends rows in display order and describes them only once the list is complete.
// preferredFocusRow repeats this order by counting, so a row added, left out or moved here needs
// the same change there.
std::vector<SidebarRow> buildSidebarRows(const SidebarInputs& inputs) {
    std::vector<Row> rows;
    auto header = [&](std::string title) {
        Row row;
        row.kind = Row::Kind::sectionHeader;
        row.title = std::move(title);
        rows.push_back(std::move(row));
    };
    // A row that shows, counts and can be made a favourite of one mailbox.
    auto mailboxRow = [&](Row::Kind kind, const MailboxSelection& mailbox) {
        Row row;
        row.kind = kind;
        row.selection = mailbox;
        row.countSelection = mailbox;
        row.isSelected = inputs.selection == mailbox;
        row.favoriteTarget = mailbox;
        return row;
    };
    if (!inputs.favorites.empty()) {
        header("Favorites");
        for (const auto& favorite : inputs.favorites) rows.push_back(mailboxRow(Row::Kind::favorite, favorite));
    }
    header("Mailboxes");
    for (const auto& mailbox : inputs.unified) {
        Row row = mailboxRow(Row::Kind::unified, mailbox);
        const std::string dropID =
            mailbox.kind() == Kind::allInboxes ? std::string("INBOX") : mailbox.systemLabelId().value_or("");
        if (inputs.dropOntoMailboxes && isSystemMailboxDropLabelID(dropID)) {
            row.drop = Row::Drop::systemMailbox;
            row.dropLabelID = dropID;
        }
        rows.push_back(row);
    }
    // An active profile without accounts still gets the heading, with no rows beneath it.
    if (!inputs.accounts.empty() || inputs.hasActiveProfile) {
        header("Accounts");
        for (std::size_t i = 0; i < inputs.accounts.size(); ++i)
            appendAccountGroup(inputs, inputs.accounts[i], i == 0 ? 0 : 4, rows);
    }
    describeRows(inputs, rows);
    return rows;
}

// sidebarUpdate looks rows up by these names, so two rows of one list should not share one. The
// favourite prefix keeps a mailbox's favourite apart from its ordinary row. A label leaf that
// gains a child switches from a "row" to a "folder" name, so the update no longer matches it to
// its old row.
std::string sidebarRowName(const SidebarRow& row) {
    switch (row.kind) {
        case Row::Kind::sectionHeader:
            return "sidebar-section-" + row.title;
        case Row::Kind::favorite:
            return "sidebar-favorite-" + row.selection->storageKey();
        case Row::Kind::accountHeader:
            return "sidebar-account-" + row.accountID->text();
        case Row::Kind::labelFolder:
            if (row.hasChildren || !row.selection) return "sidebar-folder-" + labelExpansionKey(*row.accountID, row.nodeID);
            return "sidebar-row-" + row.selection->storageKey();
        default:
            return "sidebar-row-" + row.selection->storageKey();
    }
}

// Gets the splices from the two name lists, then grades each new row as inserted, changed in
// content, changed in count only, or unchanged. Changes and badge entries are indexes into `to`,
// not `from`.
SidebarUpdate sidebarUpdate(const std::vector<SidebarRow>& from, const std::vector<SidebarRow>& to) {
    std::vector<std::string> fromNames, toNames;
    fromNames.reserve(from.size());
    toNames.reserve(to.size());
    for (const auto& row : from) fromNames.push_back(sidebarRowName(row));
    for (const auto& row : to) toNames.push_back(sidebarRowName(row));
    SidebarUpdate update;
    update.splices = list::listSplices(fromNames, toNames);
    update.changes.assign(to.size(), SidebarUpdate::Change::none);
    for (const auto& splice : update.splices)
        for (std::size_t i = splice.insertFrom; i < splice.insertFrom + splice.inserted; ++i)
            update.changes[i] = SidebarUpdate::Change::inserted;

    // Holds pointers into `from`, so it is good only during this call. If a name occurs twice, the
    // first row is the one kept.
    std::unordered_map<std::string, const SidebarRow*> before;
    for (std::size_t i = 0; i < from.size(); ++i) before.emplace(fromNames[i], &from[i]);
    for (std::size_t i = 0; i < to.size(); ++i) {
        const auto found = before.find(toNames[i]);
        // A name that was absent before counts as 0, so an inserted row with a badge is listed
        // too. Going from 0 to 3 makes a badge appear; going from 2 to 5 does not.
        const std::int64_t oldCount = found == before.end() ? 0 : found->second->count;
        if (to[i].count >= 1 && oldCount < 1) update.appearingBadges.push_back(i);
        if (update.changes[i] == SidebarUpdate::Change::inserted) continue;
        // A kept row: compare everything but its count first.
        SidebarRow old = *found->second;
        const bool countChanged = old.count != to[i].count;
        // Taking over the new count makes the comparison below blind to it. Content outranks
        // count: a row whose title and count both differ is marked content.
        old.count = to[i].count;
        if (!(old == to[i])) update.changes[i] = SidebarUpdate::Change::content;
        else if (countChanged) update.changes[i] = SidebarUpdate::Change::count;
    }
    return update;
}

std::string favoriteToggleTitle(const std::vector<std::string>& favoriteKeys, const MailboxSelection& target) {
    return std::ranges::find(favoriteKeys, target.storageKey()) != favoriteKeys.end() ? "Remove from Favorites"
                                                                                        : "Add to Favorites";
}

namespace {

// Steps `r` through the rows appendLabelRows would add. On true, `r` is the index of the selected
// label's row; on false it has moved past the rows counted here, so the caller can carry on from
// it.
bool walkLabels(const std::vector<LabelFolderNode>& nodes, const UUID& accountID, const SidebarInputs& inputs,
                std::size_t& r) {
    for (const auto& node : nodes) {
        // Tested before `r` moves on, since until then `r` is this node's own index.
        if (node.label && inputs.selection == MailboxSelection::label(accountID, node.label->gmailLabelId)) return true;
        if (node.label || !node.children.empty()) ++r;
        // Labels inside a collapsed folder have no row, so they are neither counted nor matched.
        if (!node.children.empty() && inputs.expandedLabelPaths.contains(labelExpansionKey(accountID, node.id)) &&
            walkLabels(node.children, accountID, inputs, r))
            return true;
    }
    return false;
}

}  // namespace

// Tests each candidate row before stepping past it, so `r` is the answer at the moment of a match.
// A selection hidden in a collapsed account or folder matches nothing and ends at 1, the place
// just after the first heading.
std::size_t preferredFocusRow(const SidebarInputs& inputs) {
    const auto& selection = inputs.selection;
    // Favourites take a heading plus one row each: with 2 of them `r` is 3, the Mailboxes heading,
    // and the next step makes it 4, the first mailbox.
    std::size_t r = inputs.favorites.empty() ? 0 : inputs.favorites.size() + 1;
    r += 1;
    for (const auto& mailbox : inputs.unified) {
        if (mailbox == selection) return r;
        r += 1;
    }
    if (inputs.accounts.empty()) return 1;
    r += 1;
    for (const auto& account : inputs.accounts) {
        const auto labels = labelsOf(inputs, account.id);
        const auto mailboxRows =
            accountMailboxSelections(account.id, inputs.showAccountMailboxes, inputs.accountMailboxIDs);
        const auto accountSelection = MailboxSelection::account(account.id);
        if (labels.empty() && mailboxRows.empty()) {
            if (selection == accountSelection) return r;
            r += 1;
            continue;
        }
        const bool expanded = inputs.expandedAccounts.contains(account.id);
        // Unlike its namesake in appendAccountGroup, this is true only for an open account. The
        // account selection then belongs to the Inbox row, otherwise to the header: with the
        // header at 7, the result is 8 or 7.
        const bool hasMailboxRows = expanded && !mailboxRows.empty();
        if (selection == accountSelection && !hasMailboxRows) return r;
        r += 1;
        if (!expanded) continue;
        if (hasMailboxRows) {
            if (selection == accountSelection) return r;
            r += 1;
            for (const auto& row : mailboxRows) {
                if (row == selection) return r;
                r += 1;
            }
        }
        if (walkLabels(LabelTreeBuilder::build(labels), account.id, inputs, r)) return r;
    }
    return 1;
}

// With y growing downwards, angle pi points left, 1.5 pi up and 0.5 pi down. Top, middle and
// bottom rows leave the edges they share with neighbours undrawn, so stacked rows read as one
// card.
std::vector<OutlineSegment> sidebarAccountGroupOutline(SidebarAccountGroupPosition position, double minX, double minY,
                                                       double maxX, double maxY, double cornerRadius) {
    using S = OutlineSegment;
    constexpr double pi = std::numbers::pi;
    // Half of each side caps the radius, so opposite corners cannot overlap: a row of 200 by 28
    // asked for 20 gets 14.
    const double r = std::min({cornerRadius, (maxX - minX) / 2, (maxY - minY) / 2});
    auto point = [](S::Kind kind, double x, double y) { return S{kind, x, y}; };
    auto arc = [](double cx, double cy, double radius, double from, double to) {
        return S{S::Kind::arc, cx, cy, radius, from, to};
    };
    switch (position) {
        case SidebarAccountGroupPosition::single:
            return {S{S::Kind::roundedRect, minX, minY, r, 0, 0, maxX - minX, maxY - minY}};
        // One stroke, open at the bottom: up the left side, over the top and down the right. For a
        // row from (0, 0) to (200, 28) with radius 8, the first arc is centred on (8, 8) and ends
        // at (8, 0), where the top line begins.
        case SidebarAccountGroupPosition::top:
            return {point(S::Kind::moveTo, minX, maxY),          point(S::Kind::lineTo, minX, minY + r),
                    arc(minX + r, minY + r, r, pi, 1.5 * pi),     point(S::Kind::lineTo, maxX - r, minY),
                    arc(maxX - r, minY + r, r, 1.5 * pi, 2 * pi), point(S::Kind::lineTo, maxX, maxY)};
        // Two separate side strokes; the second moveTo keeps a line from being drawn across the
        // row.
        case SidebarAccountGroupPosition::middle:
            return {point(S::Kind::moveTo, minX, minY), point(S::Kind::lineTo, minX, maxY),
                    point(S::Kind::moveTo, maxX, minY), point(S::Kind::lineTo, maxX, maxY)};
        // Open at the top. The angles fall from pi to 0.5 pi and then to 0, so these arcs run
        // counterclockwise on screen, against the direction of the top row's. Sweeping them with
        // rising angles would go the long way round, three quarters of a circle.
        case SidebarAccountGroupPosition::bottom:
            return {point(S::Kind::moveTo, minX, minY),       point(S::Kind::lineTo, minX, maxY - r),
                    arc(minX + r, maxY - r, r, pi, 0.5 * pi), point(S::Kind::lineTo, maxX - r, maxY),
                    arc(maxX - r, maxY - r, r, 0.5 * pi, 0),  point(S::Kind::lineTo, maxX, minY)};
    }
    return {};
}

}  // namespace nalvo::ui
