#include "ListViewFixture.h"
#include "model/StableMessageID.h"
#include "ui/common/EmptyStateView.h"
#include "ui/list/InboxCategoryBar.h"
#include "support/PropertyWriter.h"
#include "support/ui/FakeSettingsPortal.h"
#include "ui/list/SyncProgressLine.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/revealer.h>
#include <gtkmm/settings.h>
#include <gtkmm/spinner.h>

#include <chrono>
#include <set>

using namespace nalvo;
using namespace nalvo::list;
using namespace nalvo::list::testing;
using nalvo::test::ui::waitUntil;

namespace {

// Every label text under `root`.
void collectTexts(Gtk::Widget& root, std::vector<std::string>& texts) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root)) texts.emplace_back(label->get_text());
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) collectTexts(*child, texts);
}

bool containsText(Gtk::Widget& root, const std::string& text) {
    std::vector<std::string> texts;
    collectTexts(root, texts);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Gtk::Button* findButton(Gtk::Widget& root, const std::string& title) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label() == Glib::ustring(title)) return button;
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_child() &&
                                                          containsText(*button->get_child(), title))
        return button;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findButton(*child, title)) return found;
    }
    return nullptr;
}

// The visible window other than `main`, if any: the sheet over it.
Gtk::Window* sheetOver(Gtk::Window& main) {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (window != &main && window->get_visible() && window->get_transient_for() == &main) return window;
    }
    return nullptr;
}

// A click on a row as the list handles it: plain, with Ctrl (modify) or Shift (extend).
void clickRow(InboxListView& view, const UUID& rowID, bool ctrl, bool shift) {
    auto* row = view.rowForMessage(rowID);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(gtk_widget_activate_action(row->get_parent()->gobj(), "listitem.select", "(bb)", ctrl, shift));
}

class InboxListViewTest : public ListViewFixture {};

// Ten steps of a tilting wheel: 100 px towards the trailing edge, past half of its
// two buttons, then a pause ends the swipe and the row rests with both shown. A loaded
// machine may stall between steps long enough to end the swipe early (it then springs
// back): tried again. Returns the offset of a row resting open.
double swipeTrailingOpen(ThreadRowView& row) {
    const double open = -2 * swipeButtonWidth;
    for (int attempt = 0; attempt < 3 && row.swipeOffset() != open; ++attempt) {
        EXPECT_TRUE(test::ui::scrollWithPointer(row, 150, 30, 7, 10));
        waitUntil([&] { return row.swipeOffset() == open; }, std::chrono::seconds(5));
    }
    return open;
}

TEST_F(InboxListViewTest, LoadMoreFiresOnceAtTheListEnd) {
    addAccount("me@example.com");
    addInbox(320);
    syncNow();
    const auto firstPage = state->mailboxList().visibleThreads().size();
    ASSERT_GT(firstPage, 0u);
    ASSERT_TRUE(state->mailSync().canLoadMore.get());
    auto& list = show();
    settle();
    EXPECT_EQ(list.shownContent(), "list");
    int pageLoads = 0;
    auto counting = state->mailSync().isLoadingMore.signalChanged().connect(
        [&] { pageLoads += state->mailSync().isLoadingMore.get() ? 1 : 0; });
    const auto requestsBefore = pageRequests();
    settle();
    EXPECT_EQ(pageLoads, 0);  // the end is not on screen

    auto adjustment = list.scroller().get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    // Moving about at the end while the page loads asks for nothing more.
    for (int nudge = 1; nudge <= 3; ++nudge) {
        waitUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::milliseconds(50));
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size() - nudge);
    }
    ASSERT_TRUE(
        waitUntil([&] { return pageLoads >= 1 && !state->mailSync().isLoadingMore.get(); }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(pageLoads, 1);
    EXPECT_GT(pageRequests(), requestsBefore);  // the next page came from Gmail
    EXPECT_EQ(list.itemCount(), state->mailboxList().visibleThreads().size());
    // Still at the end: scrolling there again asks for nothing new.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    settle();
    EXPECT_EQ(pageLoads, 1);
    counting.disconnect();
}

// The footer's spinner fades in while a page loads and fades out after, turning until it
// is gone; with the desktop's animations off it comes and goes at once.
TEST_F(InboxListViewTest, TheLoadMoreSpinnerFadesInAndOut) {
    addAccount("me@example.com");
    addInbox(3);
    syncNow();
    auto& list = show();
    settle();
    auto& footer = list.loadMoreFooter();
    auto* spinner = dynamic_cast<Gtk::Spinner*>(footer.get_child());
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(footer.get_child_revealed());
    // Gone, it leaves the rows all the room below them.
    EXPECT_FALSE(footer.get_visible());
    const auto loading = [&](bool on) {
        nalvo::state::PropertyWriter::set(state->mailSync().isLoadingMore, on);
        list.refreshNow();
    };
    loading(true);
    EXPECT_TRUE(footer.get_reveal_child());
    EXPECT_TRUE(spinner->get_spinning());
    ASSERT_TRUE(waitUntil([&] { return footer.get_child_revealed(); }));
    EXPECT_FALSE(screenshot(*window, "message-list-loading-more").empty());
    loading(false);
    // Still on screen, fading, and still turning.
    EXPECT_FALSE(footer.get_reveal_child());
    EXPECT_TRUE(footer.get_child_revealed());
    EXPECT_TRUE(spinner->get_spinning());
    ASSERT_TRUE(waitUntil([&] { return !footer.get_child_revealed(); }));
    EXPECT_FALSE(spinner->get_spinning());
    EXPECT_FALSE(footer.get_visible());

    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    loading(true);
    EXPECT_TRUE(footer.get_child_revealed());
    loading(false);
    EXPECT_FALSE(footer.get_child_revealed());
    EXPECT_FALSE(spinner->get_spinning());
    EXPECT_FALSE(footer.get_visible());
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
}

// GTK makes a widget for up to 200 rows of a list at once. The first frame gets only the
// rows a window can show; the others join right after it, and a row further down that is
// selected before that frame is there at once.
TEST_F(InboxListViewTest, TheFirstFrameMakesOnlyTheRowsItShowsAndTheOthersFollow) {
    addAccount("me@example.com");
    addInbox(100);
    syncNow();
    ASSERT_EQ(state->mailboxList().visibleThreads().size(), 100u);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(420, 640);
    view = Gtk::make_managed<InboxListView>(state.get());
    window->set_child(*view);
    struct FirstFrame {
        InboxListView* list = nullptr;
        std::optional<std::size_t> rows;
        double rowsBottom = 0;  // where the last row made for the frame ends, in the list
        double shown = 0;       // how much of the list the window shows
    } first{view, std::nullopt};
    window->signal_realize().connect([&] {
        g_signal_connect(gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj())), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock* clock, FirstFrame* frame) {
                             g_signal_handlers_disconnect_by_data(clock, frame);
                             frame->rows = frame->list->boundRows().size();
                             auto& scroller = frame->list->scroller();
                             frame->shown = scroller.get_vadjustment()->get_page_size();
                             for (auto* row : frame->list->boundRows()) {
                                 graphene_rect_t bounds;
                                 if (gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(scroller.gobj()), &bounds))
                                     frame->rowsBottom = std::max<double>(frame->rowsBottom, bounds.origin.y + bounds.size.height);
                             }
                         }),
                         &first);
    });
    window->present();
    ASSERT_TRUE(waitUntil([&] { return first.rows.has_value(); }));
    EXPECT_GT(*first.rows, 5u);
    EXPECT_LE(*first.rows, InboxListView::firstFrameRows(window->get_display()->gobj()));
    EXPECT_LT(*first.rows, 100u);
    // The rows fill what the window shows of the list.
    EXPECT_GE(first.rowsBottom, first.shown);

    // The end of the list is reachable, and shows the last conversation.
    const UUID last = rowID(99);
    ASSERT_TRUE(waitUntil([&] {
        auto adjustment = view->scroller().get_vadjustment();
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        auto* row = view->rowForMessage(last);
        return row && row->get_mapped();
    }));

    // A fresh list whose selection lies past the first rows: that row is selected and shown.
    window.reset();
    test::ui::drainEvents();
    const UUID chosen = rowID(80);
    state->mailboxList().selectMessages({chosen}, false);
    nalvo::state::PropertyWriter::modify(state->mailboxList().messageListFocusToken, [](auto& token) { ++token; });
    auto& list = show();
    ASSERT_TRUE(waitUntil([&] {
        auto* row = list.rowForMessage(chosen);
        return row && row->drawnSelected() && row->get_mapped();
    }));
}

TEST_F(InboxListViewTest, AnotherMailboxAndBackStartsAtTheTop) {
    addAccount("me@example.com");
    addInbox(60);
    syncNow();
    auto& list = show();
    settle();
    auto adjustment = list.scroller().get_vadjustment();
    ASSERT_TRUE(waitUntil([&] { return adjustment->get_upper() > 3 * adjustment->get_page_size(); }));
    adjustment->set_value(adjustment->get_upper() / 2);
    settle();

    // Unread (empty here), then All Inboxes again: the list starts at its first row,
    // with no scroll GTK refuses on the way.
    const GLogLevelFlags before = g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::unread));
    settle();
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    settle();
    EXPECT_TRUE(waitUntil([&] { return adjustment->get_value() == 0; }, std::chrono::seconds(3)))
        << adjustment->get_value();
    test::ui::observeFor(std::chrono::milliseconds(300));  // nothing scrolls it away later
    EXPECT_EQ(adjustment->get_value(), 0);
    g_log_set_always_fatal(before);
    screenshot(*window, "list-back-at-the-top");
}

TEST_F(InboxListViewTest, SyncingAnEmptyMailboxShowsSyncingThenTheEmptyState) {
    addAccount("me@example.com");
    auto& list = show();
    settle();
    EXPECT_EQ(list.shownContent(), "empty");
    server.setLatency(std::chrono::milliseconds(400));
    bool done = false;
    spawn(scheduler, state->mailSync().refresh(), [&](TaskOutcome<void>) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return list.shownContent() == "syncing"; }));
    EXPECT_TRUE(containsText(list, "Syncing…"));
    EXPECT_FALSE(screenshot(*window, "message-list-syncing-empty-mailbox").empty());
    ASSERT_TRUE(waitUntil([&] { return done && !state->mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return list.shownContent() == "empty"; }));
    ASSERT_NE(list.emptyState(), nullptr);
    EXPECT_TRUE(containsText(*list.emptyState(), "All caught up"));
    EXPECT_TRUE(containsText(*list.emptyState(), "Your inbox is empty. New mail shows up here."));
    EXPECT_FALSE(screenshot(*window, "message-list-all-caught-up").empty());

    // A redraw for the same mailbox keeps the empty state; a search builds it anew and
    // shows its own texts even while a sync runs.
    auto* before = list.emptyState();
    nalvo::state::PropertyWriter::set(state->preferences().showInboxCategoryCounts, true);
    settle();
    EXPECT_EQ(list.emptyState(), before);
    nalvo::state::PropertyWriter::set(state->search().isSearchActive, true);
    nalvo::state::PropertyWriter::set(state->search().searchQuery, "  ");
    nalvo::state::PropertyWriter::set(state->mailSync().isSyncing, true);
    ASSERT_TRUE(waitUntil([&] { return list.emptyState() != before && list.shownContent() == "empty"; }));
    EXPECT_TRUE(containsText(*list.emptyState(), "Search mail"));
    EXPECT_TRUE(containsText(*list.emptyState(), "Type to search mail across all accounts."));
    nalvo::state::PropertyWriter::set(state->mailSync().isSyncing, false);
    nalvo::state::PropertyWriter::set(state->search().isSearchActive, false);
}

// A first sync that fails does not present the inbox as empty: the list says it is not
// synced yet, the status line says why, and the next sync that succeeds fills it.
TEST_F(InboxListViewTest, AFailedFirstSyncDoesNotCallTheInboxEmpty) {
    addAccount("me@example.com");
    addInbox(5);
    server.addFault({.method = "GET", .pathPrefix = "/messages/", .status = 500});
    auto& list = show();
    bool done = false;
    spawn(scheduler, state->mailSync().refresh(), [&](TaskOutcome<void>) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && !state->mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return list.shownContent() == "empty" && list.emptyState(); }));
    EXPECT_FALSE(containsText(*list.emptyState(), "All caught up"));
    EXPECT_FALSE(containsText(*list.emptyState(), "Your inbox is empty. New mail shows up here."));
    EXPECT_TRUE(containsText(*list.emptyState(), "Not synced yet"));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_FALSE(screenshot(*window, "message-list-first-sync-failed").empty());

    server.clearFaults();
    done = false;
    spawn(scheduler, state->mailSync().refresh(), [&](TaskOutcome<void>) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && !state->mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return list.shownContent() == "list" && list.itemCount() == 5u; }));
}

// The syncing page's spinner and the progress line animate only while a sync shows them;
// once it is over the window paints nothing more.
TEST_F(InboxListViewTest, NothingAnimatesOnceTheSyncIsOver) {
    addAccount("me@example.com");
    auto& list = show();
    settle();
    auto* spinner = dynamic_cast<Gtk::Spinner*>(test::ui::findByName(list, "syncing-spinner"));
    auto* line = dynamic_cast<SyncProgressLine*>(test::ui::findByName(list, "sync-progress-line"));
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(spinner->get_spinning());
    EXPECT_FALSE(line->isTicking());

    server.setLatency(std::chrono::milliseconds(400));
    bool done = false;
    spawn(scheduler, state->mailSync().refresh(), [&](TaskOutcome<void>) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return list.shownContent() == "syncing"; }));
    EXPECT_TRUE(spinner->get_spinning());
    EXPECT_TRUE(waitUntil([&] { return line->isTicking(); }));
    EXPECT_GT(test::ui::framesWithin(list, std::chrono::milliseconds(300)), 0);
    ASSERT_TRUE(waitUntil([&] { return done && !state->mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
    server.setLatency(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([&] { return list.shownContent() == "empty"; }));
    EXPECT_FALSE(spinner->get_spinning());
    ASSERT_TRUE(waitUntil([&] { return !line->isTicking(); }, std::chrono::seconds(2)));
    // The empty state's entrance ends; a window at rest then draws nothing. A loaded
    // machine can pause the process longer than a short quiet stretch, so the state's
    // work (what it loads after a sync can make the list a new one, with a new empty
    // state and its own entrance) and the entrance are waited for by their own state,
    // then a whole second without a frame.
    ASSERT_TRUE(waitUntil([&] { return scheduler.liveTaskCount() == 0; }, std::chrono::seconds(15)));
    ui::EmptyStateView* empty = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        empty = dynamic_cast<ui::EmptyStateView*>(test::ui::findByName(list, "empty-state"));
        return empty && empty->hasAppeared() && !empty->isAnimating();
    }));
    ASSERT_TRUE(test::ui::waitUntilQuiet(list, std::chrono::seconds(1)));
    // Anything that animates draws every frame, some 48 in this stretch; a late change
    // of state may still draw once or twice, which costs nothing at rest.
    EXPECT_LE(test::ui::framesWithin(list, std::chrono::milliseconds(800)), 2)
        << "syncing " << state->mailSync().isSyncing.get() << ", shown " << list.shownContent() << ", line "
        << line->isTicking() << ", spinner " << spinner->get_spinning() << ", entrance " << empty->isAnimating() << ", the same empty state "
        << (test::ui::findByName(list, "empty-state") == empty);

    // With rows, the syncing page stays hidden and a later sync leaves nothing running.
    addInbox(3);
    syncNow();
    settle();
    EXPECT_EQ(list.shownContent(), "list");
    EXPECT_FALSE(spinner->get_spinning());
    ASSERT_TRUE(waitUntil([&] { return !line->isTicking(); }, std::chrono::seconds(2)));
    // The state's work after the sync (a reload can bring new rows with their own entrance),
    // the rows' entrance and the arrivals' highlight end, each waited for by its own state.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& rows = list.boundRows();
            return scheduler.liveTaskCount() == 0 && !list.isAnimatingChange() &&
                   state->mailboxList().recentlyArrivedThreadIDs.get().empty() &&
                   std::ranges::all_of(rows, [](const ThreadRowView* row) { return row->arrivalHighlight() == 0; });
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(test::ui::waitUntilQuiet(list, std::chrono::seconds(1)));
    EXPECT_LE(test::ui::framesWithin(list, std::chrono::milliseconds(800)), 2)
        << "tasks " << scheduler.liveTaskCount() << ", changing " << list.isAnimatingChange() << ", line "
        << line->isTicking() << ", spinner " << spinner->get_spinning() << ", shown " << list.shownContent();
}

TEST_F(InboxListViewTest, CtrlAndShiftClicksBuildTheSelection) {
    addAccount("me@example.com");
    addInbox(10);
    syncNow();
    auto& list = show();
    settle();
    clickRow(list, rowID(1), false, false);
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().selectedMessageIDs.get() == std::set<UUID>{rowID(1)}; }));
    clickRow(list, rowID(3), true, false);
    ASSERT_TRUE(waitUntil([&] {
        return state->mailboxList().selectedMessageIDs.get() == std::set<UUID>{rowID(1), rowID(3)};
    }));
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), rowID(3));
    clickRow(list, rowID(5), false, true);
    ASSERT_TRUE(waitUntil([&] {
        return state->mailboxList().selectedMessageIDs.get() == std::set<UUID>{rowID(3), rowID(4), rowID(5)};
    }));
    clickRow(list, rowID(4), true, false);  // Ctrl on a selected row takes it out
    ASSERT_TRUE(waitUntil([&] {
        return state->mailboxList().selectedMessageIDs.get() == std::set<UUID>{rowID(3), rowID(5)};
    }));
    settle();
    // Rows draw the selection themselves.
    EXPECT_TRUE(list.rowForMessage(rowID(3))->drawnSelected());
    EXPECT_FALSE(list.rowForMessage(rowID(4))->drawnSelected());
    EXPECT_FALSE(screenshot(*window, "message-list-two-selected").empty());
}

TEST_F(InboxListViewTest, BulkTrashSheetNamesTheNumberOfConversations) {
    addAccount("me@example.com");
    addInbox(6);
    syncNow();
    auto& list = show();
    settle();
    const auto askAndRead = [&](std::set<UUID> ids, const std::string& expected) {
        state->mailboxList().selectMessages(ids, false);
        state->actions().requestBulkTrash();
        Gtk::Window* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = sheetOver(*window)) != nullptr; }));
        if (!sheet) return sheet;
        EXPECT_TRUE(containsText(*sheet, "Are you sure?"));
        EXPECT_TRUE(containsText(*sheet, expected));
        return sheet;
    };
    auto* one = askAndRead({rowID(0)}, "Move 1 conversation to Trash.");
    ASSERT_NE(one, nullptr);
    auto* no = findButton(*one, "No");
    ASSERT_NE(no, nullptr);
    g_signal_emit_by_name(no->gobj(), "clicked");
    ASSERT_TRUE(waitUntil([&] { return !state->actions().showsBulkTrashConfirmation.get() && !sheetOver(*window); }));
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 6u);

    auto* three = askAndRead({rowID(0), rowID(2), rowID(4)}, "Move 3 conversations to Trash.");
    ASSERT_NE(three, nullptr);
    EXPECT_FALSE(screenshot(*three, "message-list-bulk-trash-three").empty());
    auto* yes = findButton(*three, "Yes");
    ASSERT_NE(yes, nullptr);
    g_signal_emit_by_name(yes->gobj(), "clicked");
    ASSERT_TRUE(
        waitUntil([&] { return state->mailboxList().visibleThreads().size() == 3u; }, std::chrono::seconds(20)));
    settle();
    EXPECT_EQ(list.itemCount(), 3u);
    EXPECT_FALSE(state->actions().showsBulkTrashConfirmation.get());
}

TEST_F(InboxListViewTest, NewMailOnTopKeepsTheSelectionAndScrollsToTheTop) {
    addAccount("me@example.com");
    addInbox(40);
    syncNow();
    auto& list = show(420, 500);
    settle();
    const UUID chosen = rowID(20);
    state->mailboxList().selectMessages({chosen}, false);
    nalvo::state::PropertyWriter::modify(state->mailboxList().messageListFocusToken, [](auto& token) { ++token; });
    ASSERT_TRUE(waitUntil([&] {
        auto* row = list.rowForMessage(chosen);
        if (!row || !row->drawnSelected()) return false;
        double x = 0, y = 0;
        return row->translate_coordinates(list.scroller(), 0, 0, x, y) && y >= 0 &&
               y + row->get_height() <= list.scroller().get_height();
    }));
    const auto itemBefore = list.rowForMessage(chosen)->item();

    addInbox(2, "Fresh");
    syncNow();
    settle();
    ASSERT_EQ(list.itemCount(), 42u);
    EXPECT_EQ(state->mailboxList().visibleThreads().at(0).messages.front().subject, "Fresh 42");
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{chosen});
    auto* row = list.rowForMessage(chosen);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->item(), itemBefore);  // the same item: updated in place, never rebuilt
    EXPECT_TRUE(row->drawnSelected());
    auto selected = gtk_selection_model_get_selection(GTK_SELECTION_MODEL(gtk_list_view_get_model(list.listView().gobj())));
    EXPECT_EQ(gtk_bitset_get_size(selected), 1u);
    EXPECT_TRUE(gtk_bitset_contains(selected, 22));
    gtk_bitset_unref(selected);
    // The list goes to the top, where the new conversation is; the selection stays where
    // it was. Rows are recycled: ask again for the widgets.
    const UUID fresh = rowID(0);
    ASSERT_TRUE(waitUntil([&] {
        auto* shown = list.rowForMessage(fresh);
        double x = 0, y = 0;
        return list.scroller().get_vadjustment()->get_value() == 0 && shown && shown->get_mapped() &&
               shown->translate_coordinates(list.scroller(), 0, 0, x, y) && y >= 0;
    }));
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{chosen});
    ASSERT_TRUE(waitUntil([&] { return !list.isAnimatingChange(); }));
    EXPECT_FALSE(screenshot(*window, "message-list-selection-kept-after-new-mail").empty());
}

// Rows listed from the cache, then a sync that adds rows above them: a list showing its
// top keeps showing it, with the newest row first; one scrolled down to older rows keeps
// the row it shows where it was.
TEST_F(InboxListViewTest, RowsArrivingAboveKeepTheTopInViewOrTheRowsInPlace) {
    addAccount("me@example.com");
    addInbox(40);
    syncNow();
    const auto all = state->mailboxList().threads.get();
    const auto from = [&](std::size_t first) { return std::vector<model::MailThread>(all.begin() + first, all.end()); };
    nalvo::state::PropertyWriter::set(state->mailboxList().threads, from(6));
    auto& list = show(420, 500);
    settle();
    auto adjustment = list.scroller().get_vadjustment();
    ASSERT_TRUE(waitUntil([&] { return adjustment->get_upper() > 3 * adjustment->get_page_size(); }));
    ASSERT_EQ(adjustment->get_value(), 0);
    // Where a row is drawn in the scroller, once its layout is done.
    const auto shownAt = [&](const model::MailThread& thread) -> std::optional<double> {
        auto* row = list.rowForMessage(thread.messages.front().id);
        double x = 0, y = 0;
        if (!row || !row->get_mapped() || !row->translate_coordinates(list.scroller(), 0, 0, x, y)) return std::nullopt;
        return y;
    };
    std::optional<double> top;
    ASSERT_TRUE(waitUntil([&] { return (top = shownAt(all[6])).has_value(); }));

    nalvo::state::PropertyWriter::set(state->mailboxList().threads, from(3));
    settle();
    ASSERT_EQ(list.itemCount(), 37u);
    EXPECT_TRUE(waitUntil([&] { return adjustment->get_value() == 0 && shownAt(all[3]) == top; }, std::chrono::seconds(5)))
        << "scrolled to " << adjustment->get_value() << ", newest row at " << shownAt(all[3]).value_or(-1);
    test::ui::observeFor(std::chrono::milliseconds(300));  // nothing scrolls it away later
    EXPECT_EQ(adjustment->get_value(), 0);
    EXPECT_EQ(shownAt(all[3]), top);

    // Scrolled down to the older rows: the one read stays under the same y.
    const model::MailThread& read = all[20];
    adjustment->set_value(adjustment->get_upper() * 15 / 37);
    std::optional<double> before;
    ASSERT_TRUE(waitUntil([&] {
        before = shownAt(read);
        return before && *before > 0 && *before < list.scroller().get_height();
    }));
    settle();
    before = shownAt(read);
    const double valueBefore = adjustment->get_value();
    nalvo::state::PropertyWriter::set(state->mailboxList().threads, all);
    settle();
    ASSERT_EQ(list.itemCount(), 40u);
    EXPECT_TRUE(waitUntil([&] { return adjustment->get_value() > valueBefore && shownAt(read) == before; },
                          std::chrono::seconds(5)))
        << "scrolled to " << adjustment->get_value() << ", row at " << shownAt(read).value_or(-1) << " from "
        << before.value_or(-1);
    test::ui::observeFor(std::chrono::milliseconds(300));
    EXPECT_EQ(shownAt(read), before);
}

// The banner under the list (the undo banner after Archive or Spam) slides in and, a
// few seconds later, out: the rows' view gets shorter, then taller again. No frame
// shows the rows elsewhere, so the row under a pointer about to click stays there;
// with the list scrolled down to older rows, and with it scrolled back to its top.
TEST_F(InboxListViewTest, ABannerComingAndGoingUnderTheListLeavesItsRowsInPlace) {
    addAccount("me@example.com");
    addInbox(40);
    syncNow();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(420, 700);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    view = Gtk::make_managed<InboxListView>(state.get());
    view->set_vexpand(true);
    // As the window's banner host: a slide up into room of its own under the columns.
    auto* banner = Gtk::make_managed<Gtk::Revealer>();
    banner->set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    banner->set_transition_duration(200);
    auto* text = Gtk::make_managed<Gtk::Label>("Archived");
    text->set_size_request(-1, 70);
    banner->set_child(*text);
    column->append(*view);
    column->append(*banner);
    window->set_child(*column);
    window->present();
    ASSERT_TRUE(waitUntil([&] { return view->get_mapped() && view->get_width() > 0; }));
    settle();
    auto& list = *view;
    auto adjustment = list.scroller().get_vadjustment();
    ASSERT_TRUE(waitUntil([&] { return adjustment->get_upper() > 3 * adjustment->get_page_size(); }));
    const auto shownAt = [&](std::size_t index) -> std::optional<double> {
        auto* row = list.rowForMessage(rowID(index));
        double x = 0, y = 0;
        if (!row || !row->get_mapped() || !row->translate_coordinates(*window, 0, 0, x, y)) return std::nullopt;
        return y;
    };
    // The row at a third of the view's height: where the pointer rests.
    const auto rowInView = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < 40; ++i)
            if (const auto y = shownAt(i); y && *y >= list.scroller().get_height() / 3.0) return i;
        return std::nullopt;
    };

    struct Case {
        const char* name;
        std::vector<double> scrolls;  // the user's scrolling, in order
    };
    for (const auto& [name, scrolls] : {Case{"scrolled down to older rows", {310}},
                                        Case{"scrolled back to the top", {310, 0}}}) {
        SCOPED_TRACE(name);
        banner->set_reveal_child(false);
        ASSERT_TRUE(waitUntil([&] { return !banner->get_child_revealed(); }));
        for (const double value : scrolls) {
            adjustment->set_value(value);
            ASSERT_TRUE(waitUntil([&] { return adjustment->get_value() == value; }));
        }
        ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
        const auto index = rowInView();
        ASSERT_TRUE(index.has_value());
        const auto before = shownAt(*index);
        const double valueBefore = adjustment->get_value();
        ASSERT_EQ(valueBefore, scrolls.back());

        // Where the row is drawn in every frame while the banner comes and goes.
        std::vector<double> drawnAt;
        auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
        ASSERT_NE(clock, nullptr);
        struct Sampler {
            std::function<void()> sample;
        } sampler{[&] {
            if (const auto y = shownAt(*index)) drawnAt.push_back(*y);
        }};
        const auto painted = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Sampler* self) {
                                                          self->sample();
                                                      }),
                                                      &sampler);
        const double fullPage = adjustment->get_page_size();
        banner->set_reveal_child(true);
        ASSERT_TRUE(waitUntil([&] { return banner->get_child_revealed() && adjustment->get_page_size() < fullPage - 60; }));
        ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
        const auto withBanner = shownAt(*index);
        screenshot(*window, std::string("list-with-banner-") + (valueBefore > 0 ? "scrolled" : "top"));
        banner->set_reveal_child(false);
        ASSERT_TRUE(waitUntil([&] { return !banner->get_child_revealed() && adjustment->get_page_size() == fullPage; }));
        ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
        g_signal_handler_disconnect(clock, painted);

        EXPECT_EQ(withBanner, before);
        EXPECT_EQ(shownAt(*index), before);
        EXPECT_EQ(adjustment->get_value(), valueBefore);
        ASSERT_FALSE(drawnAt.empty());
        const auto [lowest, highest] = std::ranges::minmax(drawnAt);
        EXPECT_EQ(lowest, *before) << "drawn " << *before - lowest << " px higher in a frame";
        EXPECT_EQ(highest, *before) << "drawn " << highest - *before << " px lower in a frame";
    }
}

TEST_F(InboxListViewTest, TrashNoticeOffersEachAccountsTrash) {
    const auto ada = addAccount("ada+lists@example.com");
    addAccount("bob@example.com", "green");
    state->mailboxList().selectMailbox(model::MailboxSelection::label(ada.id, "TRASH"));
    auto& list = show();
    settle();
    ASSERT_TRUE(waitUntil([&] { return list.shownContent() == "empty"; }));
    EXPECT_TRUE(containsText(list, "Gmail permanently deletes messages that have been in Trash for 30 days."));
    EXPECT_TRUE(containsText(*list.emptyState(), "No messages in Trash"));
    auto* open = findButton(list, "Open Trash in Gmail");
    ASSERT_NE(open, nullptr);
    g_signal_emit_by_name(open->gobj(), "clicked");
    ASSERT_EQ(openedURLs, std::vector<std::string>{"https://mail.google.com/mail/u/ada+lists@example.com/#trash"});
    EXPECT_FALSE(screenshot(*window, "message-list-account-trash-notice").empty());

    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::trash));
    settle();
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<Gtk::MenuButton*>(test::ui::findByName(list, "trash-open-menu")); }));
    // Search hides the notice.
    nalvo::state::PropertyWriter::set(state->search().isSearchActive, true);
    settle();
    EXPECT_EQ(test::ui::findByName(list, "trash-notice"), nullptr);
}

}  // namespace

namespace {

TEST_F(InboxListViewTest, FullSwipesRunEachEdgesFirstAction) {
    addAccount("me@example.com");
    addInbox(3);
    syncNow();
    auto& list = show();
    settle();
    const auto read = state->mailboxList().visibleThreads().at(0);
    const auto trashed = state->mailboxList().visibleThreads().at(1);
    ASSERT_FALSE(read.messages.front().isUnread);
    ASSERT_TRUE(list.rowForMessage(read.messages.front().id)->performFullSwipe(true));  // leading: "Unread"
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().visibleThreads().at(0).messages.front().isUnread; },
                          std::chrono::seconds(10)));
    ASSERT_TRUE(list.rowForMessage(trashed.messages.front().id)->performFullSwipe(false));  // trailing: "Trash"
    ASSERT_TRUE(
        waitUntil([&] { return state->mailboxList().visibleThreads().size() == 2u; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(list.itemCount(), 2u);
    EXPECT_EQ(list.rowForMessage(trashed.messages.front().id), nullptr);
}

TEST_F(InboxListViewTest, ASwipeLetGoHalfwayKeepsItsButtonsAndAPressRunsTheOneUnderIt) {
    addAccount("me@example.com");
    addInbox(3);
    syncNow();
    auto& list = show();
    settle();
    const auto archived = state->mailboxList().visibleThreads().at(0);
    auto* row = list.rowForMessage(archived.messages.front().id);
    ASSERT_NE(row, nullptr);
    const double open = swipeTrailingOpen(*row);
    ASSERT_EQ(row->swipeOffset(), open);
    const auto buttons = row->drawnSwipeButtons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].title, "Trash");
    EXPECT_EQ(buttons[1].title, "Archive");
    EXPECT_LT(buttons[1].x, buttons[0].x);  // Trash at the far end
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        test::ui::waitForFrames(*window);
        EXPECT_FALSE(screenshot(*window, dark ? "list-swipe-buttons-dark" : "list-swipe-buttons-light").empty());
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);

    // A press on Archive archives that conversation and selects nothing. Steps of the
    // wheel a loaded machine delivered late may still move the row: it rests open first.
    ASSERT_TRUE(waitUntil([&] { return row->swipeOffset() == open && test::ui::framesWithin(*row, std::chrono::milliseconds(400)) == 0; }))
        << row->swipeOffset();
    ASSERT_TRUE(test::ui::clickWithPointer(*row, buttons[1].x + buttons[1].width / 2, 30));
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().visibleThreads().size() == 2u; }, std::chrono::seconds(10)))
        << "offset " << row->swipeOffset() << ", selected " << state->mailboxList().selectedMessageIDs.get().size();
    for (const auto& thread : state->mailboxList().visibleThreads()) EXPECT_NE(thread.id, archived.id);
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());

    // A short swipe springs back and runs nothing.
    const auto before = state->mailboxList().visibleThreads().at(0);
    auto* other = list.rowForMessage(before.messages.front().id);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(test::ui::scrollWithPointer(*other, 150, 30, 6, 2));
    // The steps move the row, then the pause that ends the swipe springs it back.
    double furthest = 0;
    EXPECT_TRUE(waitUntil([&] {
        furthest = std::max(furthest, std::abs(other->swipeOffset()));
        return furthest > 0 && other->swipeOffset() == 0;
    })) << "furthest " << furthest << ", now " << other->swipeOffset();
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 2u);
    EXPECT_EQ(state->mailboxList().visibleThreads().at(0).messages.front().isUnread, before.messages.front().isUnread);
}

// Typing another query shows its results in the rows the list has: no row is built
// anew, each shows the conversation of its place (its texts, not those of the one
// before), and a row swiped open does not stay open over another conversation.
TEST_F(InboxListViewTest, AnotherQueryShowsItsResultsInTheRowsThereAre) {
    addAccount("me@example.com");
    addInbox(5, "Invoice");
    addInbox(3, "Budget");
    syncNow();
    auto& list = show();
    settle();
    state->search().beginSearch();
    state->search().updateSearchQuery("invoice");
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().visibleThreads().size() == 5u; },
                          std::chrono::seconds(10)));
    settle();
    const std::set<ThreadRowView*> before(list.boundRows().begin(), list.boundRows().end());
    ASSERT_EQ(before.size(), 5u);
    auto* swiped = list.rowForMessage(rowID(0));
    ASSERT_NE(swiped, nullptr);
    ASSERT_EQ(swiped->swipeOffset(), swipeTrailingOpen(*swiped));

    state->search().updateSearchQuery("budget");
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().visibleThreads().size() == 3u; },
                          std::chrono::seconds(10)));
    settle();
    ASSERT_EQ(list.itemCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto thread = state->mailboxList().visibleThreads().at(i);
        auto* row = list.rowForMessage(thread.messages.front().id);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_TRUE(before.contains(row)) << i;
        EXPECT_NE(row->accessibleLabel().find(thread.messages.front().subject), std::string::npos)
            << row->accessibleLabel();
        EXPECT_EQ(row->accessibleLabel().find("Invoice"), std::string::npos) << row->accessibleLabel();
    }
    EXPECT_EQ(swiped->swipeOffset(), 0);
    screenshot(*window, "list-search-another-query");

    // Back to more results: the rows there are, and new ones for the rest.
    state->search().updateSearchQuery("e");
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().visibleThreads().size() == 8u; },
                          std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(list.itemCount(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NE(list.rowForMessage(rowID(i)), nullptr) << i;
}

TEST_F(InboxListViewTest, RowsBelowALeavingConversationSlideUpUnlessAnimationsAreOff) {
    addAccount("me@example.com");
    addInbox(4);
    syncNow();
    auto& list = show();
    settle();
    const auto leaving = state->mailboxList().visibleThreads().at(0);
    const auto below = state->mailboxList().visibleThreads().at(1);
    auto* row = list.rowForMessage(below.messages.front().id);
    ASSERT_NE(row, nullptr);
    const double height = row->get_height();

    state->actions().removeThreadsFromList(leaving.messages, std::nullopt);
    list.refreshNow();
    // The row one place up starts where it was and slides home.
    EXPECT_TRUE(list.isAnimatingChange());
    EXPECT_DOUBLE_EQ(row->drawnMotion().offset, height);
    EXPECT_EQ(list.lastChangeAnimation(), (InboxListView::ChangeAnimation{true, 0.3, 1}));
    ASSERT_TRUE(waitUntil([&] { return !list.isAnimatingChange(); }));
    EXPECT_EQ(row->drawnMotion().offset, 0);
    EXPECT_EQ(row->drawnMotion().opacity, 1);

    // Where the desktop asks for reduced motion, the rows take a short linear way.
    {
        test::ui::FakeSettingsPortal portal(0);
        ASSERT_TRUE(waitUntil([&] { return portal.ready(); }));
        portal.set(1);
        ASSERT_TRUE(waitUntil([&] { return state->mailboxList().reduceMotion.get(); }));
        state->actions().removeThreadsFromList(state->mailboxList().visibleThreads().at(1).messages, std::nullopt);
        list.refreshNow();
        EXPECT_TRUE(list.isAnimatingChange());
        EXPECT_EQ(list.lastChangeAnimation(), (InboxListView::ChangeAnimation{false, 0.12, 0}));
        ASSERT_TRUE(waitUntil([&] { return !list.isAnimatingChange(); }));
        portal.set(0);
        ASSERT_TRUE(waitUntil([&] { return !state->mailboxList().reduceMotion.get(); }));
    }

    // With the desktop's animations off, rows take their places at once.
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    state->actions().removeThreadsFromList(below.messages, std::nullopt);
    list.refreshNow();
    EXPECT_FALSE(list.isAnimatingChange());
    for (auto* bound : list.boundRows()) EXPECT_EQ(bound->drawnMotion().offset, 0);
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    settle();
    EXPECT_EQ(list.itemCount(), 1u);
}

}  // namespace
