// Arrow keys of the sidebar and the message list: selection and focus only.

#include "state/AppState.h"

#include "state/LabelPath.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace nalvo::state {

namespace {

// One folder of an account's label tree; a folder made only by a longer name
// ("A" of "A/B") has no label of its own.
struct LabelNode {
    std::string part;
    std::string path;  // the parts from the root, joined by "/"
    std::optional<std::string> gmailLabelID;
    std::vector<std::unique_ptr<LabelNode>> children;
};

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

LabelNode buildLabelTree(const std::vector<model::MailLabel>& labels) {
    LabelNode root;
    for (const auto& label : labels) {
        const auto parts = labelPathParts(label.name);
        if (parts.empty()) continue;
        LabelNode* node = &root;
        for (const auto& part : parts) {
            auto found = std::ranges::find_if(node->children, [&](const auto& child) { return child->part == part; });
            if (found == node->children.end()) {
                auto child = std::make_unique<LabelNode>();
                child->part = part;
                child->path = node->path.empty() ? part : node->path + "/" + part;
                node->children.push_back(std::move(child));
                found = std::prev(node->children.end());
            }
            node = found->get();
        }
        if (!node->gmailLabelID) node->gmailLabelID = label.gmailLabelId;
    }
    // Children by name, recursively.
    std::vector<LabelNode*> pending{&root};
    while (!pending.empty()) {
        LabelNode* node = pending.back();
        pending.pop_back();
        std::ranges::stable_sort(node->children, [](const auto& x, const auto& y) {
            const auto a = lowered(x->part), b = lowered(y->part);
            return a != b ? a < b : x->part < y->part;
        });
        for (auto& child : node->children) pending.push_back(child.get());
    }
    return root;
}

void appendVisibleLabelSelections(const LabelNode& node, const UUID& accountID,
                                  const std::set<std::string>& expandedPaths,
                                  std::vector<model::MailboxSelection>& rows) {
    for (const auto& child : node.children) {
        if (child->gmailLabelID) rows.push_back(model::MailboxSelection::label(accountID, *child->gmailLabelID));
        if (!child->children.empty() && expandedPaths.contains(accountID.text() + "|" + child->path))
            appendVisibleLabelSelections(*child, accountID, expandedPaths, rows);
    }
}

}  // namespace

std::vector<model::MailboxSelection> AppState::sidebarRows() const {
    std::vector<model::MailboxSelection> rows = visibleUnifiedMailboxes();
    const auto labels = visibleLabelsByAccount();
    for (const auto& account : visibleAccounts()) {
        rows.push_back(model::MailboxSelection::account(account.id));
        if (!expandedSidebarAccountIDs.get().contains(account.id)) continue;
        if (showAccountMailboxes.get())
            for (const auto& labelId : visibleAccountMailboxes())
                rows.push_back(model::MailboxSelection::label(account.id, labelId));
        if (auto found = labels.find(account.id); found != labels.end())
            appendVisibleLabelSelections(buildLabelTree(found->second), account.id, expandedSidebarLabelPaths.get(),
                                         rows);
    }
    return rows;
}

void AppState::moveSidebarSelection(int offset) {
    const auto rows = sidebarRows();
    if (rows.empty()) return;
    const auto found = std::ranges::find(rows, mailboxSelection.get());
    const long long current = found == rows.end() ? 0 : found - rows.begin();
    const long long target = current + offset;
    if (target < 0 || target >= static_cast<long long>(rows.size()) || target == current) return;
    selectMailbox(rows[static_cast<std::size_t>(target)]);
    sidebarFocusToken.set(sidebarFocusToken.get() + 1);
}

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
    const UUID anchor = selectionAnchorMessageID.get().value_or(rows[static_cast<std::size_t>(*current)]);
    selectionAnchorMessageID.set(anchor);
    const auto anchorRow = position(anchor);
    if (!anchorRow) return;
    const auto [low, high] = std::minmax(*anchorRow, target);
    std::set<UUID> range;
    for (long long i = low; i <= high; ++i) range.insert(rows[static_cast<std::size_t>(i)]);
    selectMessages(std::move(range), true);
    lastSelectedMessageID.set(targetID);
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

void AppState::focusSidebar() {
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
    threadMessages.set({});
    mailColumnFocus.set(MailColumnFocus::sidebar);
    sidebarFocusToken.set(sidebarFocusToken.get() + 1);
}

}  // namespace nalvo::state
