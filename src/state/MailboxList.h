#pragma once

#include "base/Task.h"
#include "base/UUID.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/MailboxSelection.h"
#include "state/InboxCategory.h"
#include "state/MailColumnFocus.h"
#include "state/MessageListFilter.h"
#include "state/Property.h"
#include "state/TaskProperty.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::state {

class AppState;

// The visible message list: the shown mailbox's messages and conversations, its
// filters and inbox categories, the selection and the list's focus requests. Main thread only.
class MailboxList {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit MailboxList(AppState& owner) : owner_(owner) {}
    MailboxList(const MailboxList&) = delete;
    MailboxList& operator=(const MailboxList&) = delete;

    // The list selection saved while settings are shown. No equality: every
    // assignment is announced.
    struct SelectionBeforeSettings {
        std::set<UUID> ids;
        std::optional<UUID> lastID;
    };
    Property<std::vector<model::MailMessage>> messages;
    Property<std::vector<model::MailThread>> threads;
    Property<model::MailboxSelection> mailboxSelection{
        model::MailboxSelection(model::MailboxSelection::Kind::allInboxes)};
    Property<MailColumnFocus> mailColumnFocus{MailColumnFocus::sidebar};
    Property<std::set<UUID>> selectedMessageIDs;
    Property<std::optional<UUID>> lastSelectedMessageID;
    Property<std::optional<UUID>> selectionAnchorMessageID;
    Property<bool> messageListFocusShouldSelectRow{true};
    Property<std::int64_t> messageListFocusToken{0};
    Property<std::int64_t> messageListScrollToTopToken{0};
    Property<std::set<std::string>> recentlyArrivedThreadIDs;
    // The conversations whose highlight ended when the set above was last emptied:
    // the list fades them out over kArrivalFade, easing out.
    Property<std::set<std::string>> fadingArrivedThreadIDs;
    static constexpr std::chrono::milliseconds kArrivalFade{1000};
    TaskProperty arrivalHighlightTask;
    Property<std::optional<model::MailboxSelection>> lastReloadedMailbox;
    Property<std::set<UUID>> stickyReadMessageIDs;
    Property<std::set<UUID>> filterKeptMessageIDs;
    Property<std::map<std::string, InboxCategory>> selectedInboxCategories;
    Property<std::optional<SelectionBeforeSettings>, NoEquality> selectionBeforeSettings;

    // How the list view animates a change of `threads` inside one mailbox.
    struct ListAnimation {
        enum class Curve { linear, spring };
        Curve curve = Curve::spring;
        double duration = 0;         // linear only, seconds
        double response = 0;         // spring only, seconds
        double dampingFraction = 0;  // spring only
        double blendDuration = 0;    // spring only, seconds
        friend bool operator==(const ListAnimation&, const ListAnimation&) = default;
    };
    // Linear 0.12 s with reduced motion, else a spring (0.3 s, damping 1, no blend).
    static ListAnimation listAnimation(bool reduceMotion);
    // Whether the desktop asks for less motion; the view layer follows its setting.
    Property<bool> reduceMotion{false};
    void setReduceMotion(bool reduce) { reduceMotion.set(reduce); }
    // While `threads` announces a change, the animation that change asks for; none
    // for a plain assignment.
    const std::optional<ListAnimation>& threadsChangeAnimation() const { return threadsChangeAnimation_; }

    static constexpr std::int64_t mailboxListLimit = 200;
    static constexpr std::int64_t notificationFeedLimit = 200;

    // Rebuilds `messages` and `threads` of the shown mailbox from the store (at most
    // the 200 newest messages; Snoozed: its conversations), or reruns the local
    // search while searching. Never fails: a failed read gives an empty list.
    void reloadMailbox();
    // How many conversations a first page holds: more than a first frame of the list shows.
    static constexpr std::size_t firstPageConversations = 50;
    // Before the window first shows: the top of what reloadMailbox would show, its first
    // conversations each as whole as there, read in a fraction of the time. Where a page
    // would show or count less than the whole list (a search, Snoozed, inbox categories,
    // list filters, a selection) it is the whole list. The next reload completes it.
    void showFirstPage();
    // Whether the list holds only a first page.
    bool holdsFirstPageOnly() const { return firstPageOnly_; }
    // The list as shown: search results or `threads`, narrowed to the selected
    // inbox category and the active list filters. Order kept.
    std::vector<model::MailThread> visibleThreads() const;
    // Keeps read messages of the unified Unread mailbox on screen while they stay
    // in the inbox. Called only by reloadMailbox.
    void retainStickyReadMessages();
    // Hands the All Inboxes listing to the new-mail notifications.
    Task<void> updateNewMailNotifications();
    // The list filters of the shown mailbox; empty while they do not apply.
    std::set<MessageListFilter> activeMessageListFilters() const;
    void toggleMessageListFilter(MessageListFilter filter);
    // An empty set clears the shown mailbox's filters.
    void setMessageListFilters(std::set<MessageListFilter> filters);
    bool inboxCategoriesActive() const;
    std::vector<InboxCategory> visibleInboxCategories() const;
    InboxCategory selectedInboxCategory() const;
    void selectInboxCategory(InboxCategory category);
    // Unread conversations of `threads` per category; categories without any have
    // no entry.
    std::map<InboxCategory, std::int64_t> inboxCategoryUnreadCounts() const;
    // Changes whenever the list's rows mean something else (mailbox, tab, search).
    std::string messageListIdentity() const;
    std::string mailboxTitle() const;

    // Shows a mailbox: ends a search, clears the selection and the open
    // conversation, rebuilds, and syncs labels and system mailboxes.
    void selectMailbox(model::MailboxSelection selection);
    // The list's selection. An empty set never clears a selection. `keepsAnchor`:
    // the keyboard extension moves the anchor itself.
    void selectMessages(std::set<UUID> ids, bool keepsAnchor);
    void validateSelectionAnchor();
    void restoreSelectionAfterSettings();
    // The message single-message commands act on; none with several rows selected.
    std::optional<model::MailMessage> selectedMessage() const;
    std::optional<model::MailMessage> lastSelectedMessage() const;
    // Search results, the list, the open conversation, then the store.
    std::optional<model::MailMessage> findMessage(const UUID& messageID) const;
    std::vector<model::MailMessage> orderedThreadMessages() const;
    std::vector<model::MailMessage> messagesInThread(const UUID& messageID) const;
    std::vector<model::MailMessage> selectedConversationMessages(const model::MailMessage& message) const;
    bool isVisibleThreadHead(const UUID& messageID) const;
    bool isMessageInVisibleThreads(const UUID& messageID) const;
    void highlightNewArrivals(const std::vector<std::string>& threadIDs);
    Task<void> clearArrivalHighlight();
    // The messages a command for the selection acts on: with fewer than two ids the
    // selected message; else the newest message of each listed conversation whose
    // newest message is selected, in list order.
    std::vector<model::MailMessage> selectedMessages() const;
    void moveMessageSelection(int offset, bool extend);
    void focusMessageList();
    // The keyboard focus entered a column, however it got there (Tab, a click, a
    // focus request): the column keys act on that column from now on.
    void keyboardFocusEntered(MailColumnFocus column);
    // The view carried out a focus or scroll request; the token goes back to 0 so
    // the next request is seen even when it raises the same number.
    void acknowledgeMessageListFocus();
    void acknowledgeMessageListScrollToTop();

private:
    friend class AppState;
    friend struct PreferenceTable;
    friend class MessageActions;  // one animated removal of rows

    void updateSelectionAnchor(const std::set<UUID>& ids, const std::set<UUID>& added);
    // The shown mailbox's listing (not Snoozed), or its first conversations only.
    std::vector<model::MailMessage> listedMessages(const model::MailboxSelection& selection,
                                                   std::optional<std::size_t> conversations) const;
    bool firstPageOnly_ = false;
    std::optional<ListAnimation> threadsChangeAnimation_;
    AppState& owner_;
};

}  // namespace nalvo::state
