// List filters and inbox categories of the shown mailbox, the list's identity text
// and its title.

#include "state/AppState.h"

#include "state/LabelPath.h"
#include "state/ThreadCategory.h"

#include <algorithm>

namespace nalvo::state {

namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

}  // namespace

// Filters are stored per mailbox under its storage key. While the filter bar is switched off, a
// search is active or Settings is open, the result is empty but the stored set is left alone, so
// it applies again once that state ends.
std::set<MessageListFilter> MailboxList::activeMessageListFilters() const {
    if (!owner_.preferences().showMessageListFilter.get() || owner_.search().isSearchActive.get() ||
        owner_.showsSettings.get())
        return {};
    const auto& stored = owner_.preferences().messageListFilters.get();
    auto found = stored.find(mailboxSelection.get().storageKey());
    return found == stored.end() ? std::set<MessageListFilter>{} : found->second;
}

// Starts from the stored set and not from activeMessageListFilters(), which can be empty while
// filters are suspended; starting from that would overwrite the saved choice.
void MailboxList::toggleMessageListFilter(MessageListFilter filter) {
    std::set<MessageListFilter> filters;
    if (auto found = owner_.preferences().messageListFilters.get().find(mailboxSelection.get().storageKey());
        found != owner_.preferences().messageListFilters.get().end())
        filters = found->second;
    // erase() returns the number of removed elements, so 0 means the filter was off and has to be
    // added. With {a} stored, toggling a gives {} and toggling b gives {a, b}.
    if (!filters.erase(filter)) filters.insert(filter);
    setMessageListFilters(std::move(filters));
}

void MailboxList::setMessageListFilters(std::set<MessageListFilter> filters) {
    auto all = owner_.preferences().messageListFilters.get();
    const std::string key = mailboxSelection.get().storageKey();
    if (filters.empty()) {
        // A missing key reads as "no filters" in activeMessageListFilters(), so an empty set is
        // removed instead of being stored.
        all.erase(key);
    } else {
        all[key] = std::move(filters);
    }
    // The kept IDs belong to the previous filter set, so they are dropped before the visibility
    // check below.
    filterKeptMessageIDs.set({});
    owner_.preferences().messageListFilters.set(std::move(all));  // writes the whole dictionary, changed or not

    // Drop selected rows the new filters hide; hiding every one leaves the selection.
    std::set<UUID> kept;
    // Has to run after the new filters are stored, because isVisibleThreadHead() asks for the
    // visible threads afresh.
    for (const auto& id : selectedMessageIDs.get())
        if (isVisibleThreadHead(id)) kept.insert(id);
    // kept is a subset of the selection, so comparing sizes is enough to detect a change. If kept
    // is empty, selectMessages() returns early, which is what leaves the selection in place.
    if (kept.size() != selectedMessageIDs.get().size()) selectMessages(std::move(kept), false);
}

// Category tabs exist for one account's inbox and for the combined inboxes. The same three
// switches that suspend the filters are checked here, with the category preference in place of the
// filter one.
bool MailboxList::inboxCategoriesActive() const {
    if (!owner_.preferences().showInboxCategories.get() || owner_.search().isSearchActive.get() ||
        owner_.showsSettings.get())
        return false;
    auto kind = mailboxSelection.get().kind();
    return kind == Kind::account || kind == Kind::allInboxes;
}

std::vector<InboxCategory> MailboxList::visibleInboxCategories() const {
    std::vector<InboxCategory> result;
    for (InboxCategory category : allInboxCategories) {
        // Primary passes before the hidden set is consulted, so it stays visible even if that set
        // names it. This matters because selectedInboxCategory() falls back to it.
        if (category == InboxCategory::primary ||
            !owner_.preferences().hiddenInboxCategories.get().contains(std::string(rawText(category))))
            result.push_back(category);
    }
    return result;
}

// The choice is remembered per mailbox; a mailbox without one starts on Primary.
InboxCategory MailboxList::selectedInboxCategory() const {
    auto found = selectedInboxCategories.get().find(mailboxSelection.get().storageKey());
    if (found == selectedInboxCategories.get().end()) return InboxCategory::primary;
    // A hidden tab falls back to Primary but stays chosen for when it comes back.
    const auto visible = visibleInboxCategories();
    if (std::ranges::find(visible, found->second) == visible.end()) return InboxCategory::primary;
    return found->second;
}

void MailboxList::selectInboxCategory(InboxCategory category) {
    // Compares with the effective category, not the stored one. If a hidden tab is stored, the
    // effective one is Primary, so choosing Primary returns here and the stored tab is kept.
    if (category == selectedInboxCategory()) return;
    const std::string key = mailboxSelection.get().storageKey();
    selectedInboxCategories.modify([&](auto& chosen) { chosen[key] = category; });
    // The rows and the open conversation belong to the tab being left. The selection is cleared
    // field by field because selectMessages() ignores an empty set while rows are selected.
    filterKeptMessageIDs.set({});
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
    owner_.reading().threadMessages.set({});
}

// Counts conversations, not messages: a thread with three unread messages adds 1. A category
// without unread threads has no entry in the map, so callers must treat a missing key as 0.
std::map<InboxCategory, std::int64_t> MailboxList::inboxCategoryUnreadCounts() const {
    std::map<InboxCategory, std::int64_t> counts;
    // Passing just the visible categories makes inboxCategoryOfThread() skip hidden ones, so their
    // threads count under the next matching tab or under Primary.
    const auto categories = visibleInboxCategories();
    for (const auto& thread : threads.get()) {
        if (std::ranges::none_of(thread.messages, [](const model::MailMessage& m) { return m.isUnread; })) continue;
        ++counts[inboxCategoryOfThread(thread, categories)];
    }
    return counts;
}

// Builds a text that differs whenever the list shows something else. Search is tested first
// because it replaces the mailbox content: a query of "invoice" gives "search|invoice" whatever
// mailbox lies beneath.
std::string MailboxList::messageListIdentity() const {
    if (owner_.search().isSearchActive.get()) return "search|" + owner_.search().searchQuery.get();
    const auto& selection = mailboxSelection.get();
    // The category is part of the text, so switching tabs changes the identity although the
    // mailbox stays the same.
    if (inboxCategoriesActive()) return selection.storageKey() + "|" + std::string(rawText(selectedInboxCategory()));
    switch (selection.kind()) {
        case Kind::account:
            return "account|" + selection.accountID()->text();
        case Kind::label:
            // System label IDs repeat across accounts, so the account ID is needed to tell two
            // such lists apart. The dereferences rely on a label selection carrying both IDs.
            return "label|" + selection.accountID()->text() + "|" + *selection.gmailLabelID();
        default:
            return selection.storageKey();
    }
}

// Settings is tested before search, so its title wins when both flags are set.
std::string MailboxList::mailboxTitle() const {
    if (owner_.showsSettings.get()) return "Settings";
    if (owner_.search().isSearchActive.get()) return "Search";
    const auto& selection = mailboxSelection.get();
    if (selection.kind() == Kind::label) {
        const std::string& labelID = *selection.gmailLabelID();
        if (std::ranges::find(model::accountSystemLabelIds, labelID) != model::accountSystemLabelIds.end()) {
            std::string title = model::systemLabelTitle(labelID);
            // The account name tells apart system labels of the same title, in the form "title
            // (name)". If the account can't be found, the title goes without the suffix.
            if (auto account = owner_.accountList().accountWithID(*selection.accountID()))
                title += " (" + account->shortName() + ")";
            return title;
        }
        if (auto found = owner_.sidebar().labelsByAccount.get().find(*selection.accountID());
            found != owner_.sidebar().labelsByAccount.get().end()) {
            // User labels are looked up by ID in their own account's list, and just the last part
            // of the label path is shown.
            for (const auto& label : found->second)
                if (label.gmailLabelId == labelID) return labelLeafName(label.name);
        }
        // Reached when the account has no loaded labels or none of them has this ID.
        return "Label";
    }
    if (selection.kind() == Kind::account) {
        auto account = owner_.accountList().accountWithID(*selection.accountID());
        return account ? account->shortName() : std::string("Account");
    }
    return selection.title();
}

}  // namespace nalvo::state
