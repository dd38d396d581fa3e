// Arrow keys of the sidebar and the message list: selection and focus only.

#include "state/AppState.h"

#include "labels/LabelTree.h"

#include <algorithm>
#include <map>

namespace nalvo::state {

// Lists the rows from top to bottom: the unified mailboxes, then each account followed by its
// mailboxes and its labels. moveSidebarSelection() steps through this by index, so the order has
// to agree with what the sidebar displays.
std::vector<model::MailboxSelection> SidebarState::sidebarRows() const {
    std::vector<model::MailboxSelection> rows = visibleUnifiedMailboxes();
    const auto labels = visibleLabelsByAccount();
    for (const auto& account : owner_.profiles().visibleAccounts()) {
        rows.push_back(model::MailboxSelection::account(account.id));
        // A collapsed account contributes just its own row, so the arrow keys step over everything
        // beneath it.
        if (!owner_.preferences().expandedSidebarAccountIDs.get().contains(account.id)) continue;
        if (owner_.preferences().showAccountMailboxes.get())
            for (const auto& labelId : visibleAccountMailboxes())
                rows.push_back(model::MailboxSelection::label(account.id, labelId));
        // The expanded label paths are handed on so that children of a collapsed label are left
        // out as well.
        if (auto found = labels.find(account.id); found != labels.end())
            ui::appendVisibleLabelSelections(ui::LabelTreeBuilder::build(found->second), account.id,
                                             owner_.preferences().expandedSidebarLabelPaths.get(), rows);
    }
    return rows;
}

void SidebarState::moveSidebarSelection(int offset) {
    const auto rows = sidebarRows();
    if (rows.empty()) return;
    const auto found = std::ranges::find(rows, owner_.mailboxList().mailboxSelection.get());
    // A selection without a row, such as a label inside a collapsed account, counts as row 0: an
    // offset of 1 then leads to row 1.
    const long long current = found == rows.end() ? 0 : found - rows.begin();
    const long long target = current + offset;
    // Movement stops at both ends instead of wrapping. The arithmetic is signed so that -1 from
    // row 0 shows up as a negative target and not as a huge index.
    if (target < 0 || target >= static_cast<long long>(rows.size()) || target == current) return;
    owner_.mailboxList().selectMailbox(rows[static_cast<std::size_t>(target)]);
    // Raising the number makes a repeated request look different from the one before.
    // acknowledgeSidebarFocus() sets it back to 0.
    sidebarFocusToken.set(sidebarFocusToken.get() + 1);
}

void MailboxList::moveMessageSelection(int offset, bool extend) {
    std::vector<UUID> rows;
    // A row is identified by the first message of its thread, which requires that each visible
    // thread holds at least one message.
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
    // The last selected row may have left the list. The fallback is the first ID in set order,
    // which need not be the topmost selected row.
    if (!current && !selectedMessageIDs.get().empty()) current = position(*selectedMessageIDs.get().begin());
    if (!current) {
        // Without a locatable starting row there is nothing to extend from, so the first row is
        // selected and the offset is ignored.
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
    // The anchor is the fixed end of the range and the last selected row the moving end. With the
    // anchor at row 2 and the current row 4, an offset of -1 selects rows 2 to 3, so the range
    // shrinks.
    const UUID anchor = selectionAnchorMessageID.get().value_or(rows[static_cast<std::size_t>(*current)]);
    selectionAnchorMessageID.set(anchor);
    const auto anchorRow = position(anchor);
    // Happens when a stored anchor is no longer listed; the selection then stays as it was.
    if (!anchorRow) return;
    const auto [low, high] = std::minmax(*anchorRow, target);
    std::set<UUID> range;
    for (long long i = low; i <= high; ++i) range.insert(rows[static_cast<std::size_t>(i)]);
    selectMessages(std::move(range), true);
    // selectMessages() picks the last selected ID by set order, so it is overwritten with the
    // moving end. Otherwise the next key press would continue from the wrong row.
    lastSelectedMessageID.set(targetID);
    // The range is already selected, so unlike focusOn() no row selection is requested along with
    // the focus.
    messageListFocusShouldSelectRow.set(false);
    messageListFocusToken.set(messageListFocusToken.get() + 1);
}

// Selects the first row, replacing an earlier selection. In Drafts this also opens that draft,
// because selectMessages() does so for a single row.
void MailboxList::focusMessageList() {
    const auto listed = visibleThreads();
    if (listed.empty()) return;
    mailColumnFocus.set(MailColumnFocus::messageList);
    selectMessages({listed.front().messages.front().id}, false);
    messageListFocusShouldSelectRow.set(true);
    messageListFocusToken.set(messageListFocusToken.get() + 1);
}

void MailboxList::keyboardFocusEntered(MailColumnFocus column) { mailColumnFocus.set(column); }

// Clears the fields directly, since selectMessages() refuses an empty set while rows are selected.
// The open conversation is emptied too, as no row stands for it any longer.
void SidebarState::focusSidebar() {
    owner_.mailboxList().selectedMessageIDs.set({});
    owner_.mailboxList().lastSelectedMessageID.set(std::nullopt);
    owner_.mailboxList().selectionAnchorMessageID.set(std::nullopt);
    owner_.reading().threadMessages.set({});
    owner_.mailboxList().mailColumnFocus.set(MailColumnFocus::sidebar);
    sidebarFocusToken.set(sidebarFocusToken.get() + 1);
}

// 0 stands for "no request pending"; the next request counts up from there.
void MailboxList::acknowledgeMessageListFocus() { messageListFocusToken.set(0); }

void MailboxList::acknowledgeMessageListScrollToTop() { messageListScrollToTopToken.set(0); }

void SidebarState::acknowledgeSidebarFocus() { sidebarFocusToken.set(0); }

}  // namespace nalvo::state
