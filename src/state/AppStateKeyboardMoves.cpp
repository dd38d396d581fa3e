// Arrow keys of the sidebar and the message list: selection and focus only.

#include "state/AppState.h"

#include "labels/LabelTree.h"

#include <algorithm>
#include <map>

namespace nalvo::state {

// Builds the sidebar as one flat list: the unified mailboxes first, then for each visible account
// its own row, its system mailboxes and its label rows. moveSidebarSelection steps through this
// list by index, so the order of the push_back calls decides which row an arrow key reaches.
std::vector<model::MailboxSelection> AppState::sidebarRows() const {
    std::vector<model::MailboxSelection> rows = visibleUnifiedMailboxes();
    const auto labels = visibleLabelsByAccount();
    for (const auto& account : visibleAccounts()) {
        rows.push_back(model::MailboxSelection::account(account.id));
        // A collapsed account adds just its own row; the continue skips both the system mailboxes
        // and the labels below it.
        if (!preferences_.expandedSidebarAccountIDs.get().contains(account.id)) continue;
        if (preferences_.showAccountMailboxes.get())
            for (const auto& labelId : visibleAccountMailboxes())
                rows.push_back(model::MailboxSelection::label(account.id, labelId));
        if (auto found = labels.find(account.id); found != labels.end())
            ui::appendVisibleLabelSelections(ui::LabelTreeBuilder::build(found->second), account.id,
                                             preferences_.expandedSidebarLabelPaths.get(), rows);
    }
    return rows;
}

void AppState::moveSidebarSelection(int offset) {
    const auto rows = sidebarRows();
    if (rows.empty()) return;
    const auto found = std::ranges::find(rows, mailboxSelection.get());
    const long long current = found == rows.end() ? 0 : found - rows.begin();
    // The sum is signed so that a step above the first row shows up as -1 and is refused before
    // the cast to size_t. With 5 rows, row 4 and offset 1 give 5, which is refused too: the
    // selection stops at the ends and does not wrap.
    const long long target = current + offset;
    if (target < 0 || target >= static_cast<long long>(rows.size()) || target == current) return;
    selectMailbox(rows[static_cast<std::size_t>(target)]);
    sidebarFocusToken.set(sidebarFocusToken.get() + 1);
}

// Each row stands for one conversation and is known by the id of its front message. A plain move
// selects the target row alone; an extending move selects everything between the anchor and the
// target.
void AppState::moveMessageSelection(int offset, bool extend) {
    std::vector<UUID> rows;
    for (const auto& thread : visibleThreads()) rows.push_back(thread.messages.front().id);
    if (rows.empty()) return;
    const auto position = [&](const UUID& id) -> std::optional<long long> {
        const auto found = std::ranges::find(rows, id);
        if (found == rows.end()) return std::nullopt;
        return found - rows.begin();
    };
    auto focusOn = [&](const UUID& id) {
        selectMessages({id}, false);
        messageListFocusShouldSelectRow.set(true);
        messageListFocusToken.set(messageListFocusToken.get() + 1);
    };

    std::optional<long long> current;
    if (const auto& last = lastSelectedMessageID.get()) current = position(*last);
    // The set is ordered by id, so this picks the smallest selected id, which need not be the
    // topmost selected row.
    if (!current && !selectedMessageIDs.get().empty()) current = position(*selectedMessageIDs.get().begin());
    if (!current) {
        if (extend) {
            focusOn(rows.front());
            return;
        }
        current = 0;
    }
    const long long target = *current + offset;
    if (target < 0 || target >= static_cast<long long>(rows.size()) || target == *current) return;
    const UUID targetID = rows[static_cast<std::size_t>(target)];
    if (!extend) {
        focusOn(targetID);
        return;
    }
    // The anchor stays put while the other end moves. With the anchor on row 2 and the current row
    // 4, offset 1 selects rows 2 to 5; a following offset of -1 starts from row 5 and shrinks the
    // range to rows 2 to 4.
    const UUID anchor = selectionAnchorMessageID.get().value_or(rows[static_cast<std::size_t>(*current)]);
    selectionAnchorMessageID.set(anchor);
    const auto anchorRow = position(anchor);
    if (!anchorRow) return;
    // std::minmax returns references here, which is fine because both arguments are named locals
    // that outlive the loop.
    const auto [low, high] = std::minmax(*anchorRow, target);
    std::set<UUID> range;
    for (long long i = low; i <= high; ++i) range.insert(rows[static_cast<std::size_t>(i)]);
    selectMessages(std::move(range), true);
    // Records the moving end, not the anchor, so that the next key press continues from there.
    lastSelectedMessageID.set(targetID);
    // The flag is set before the token is raised, so whoever reacts to the token already finds the
    // right value.
    messageListFocusShouldSelectRow.set(false);
    messageListFocusToken.set(messageListFocusToken.get() + 1);
}

void AppState::focusMessageList() {
    const auto listed = visibleThreads();
    if (listed.empty()) return;
    mailColumnFocus.set(MailColumnFocus::messageList);
    selectMessages({listed.front().messages.front().id}, false);
    messageListFocusShouldSelectRow.set(true);
    messageListFocusToken.set(messageListFocusToken.get() + 1);
}

// Selection, last row and anchor are cleared together, so no later extending move starts from a
// row that is no longer selected.
void AppState::focusSidebar() {
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
    threadMessages.set({});
    mailColumnFocus.set(MailColumnFocus::sidebar);
    sidebarFocusToken.set(sidebarFocusToken.get() + 1);
}

// Sets the token back to zero, so the next request raises it to 1 again.
void AppState::acknowledgeMessageListFocus() { messageListFocusToken.set(0); }

void AppState::acknowledgeMessageListScrollToTop() { messageListScrollToTopToken.set(0); }

void AppState::acknowledgeSidebarFocus() { sidebarFocusToken.set(0); }

}  // namespace nalvo::state
