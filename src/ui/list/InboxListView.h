#pragma once

#include "state/CommandTable.h"
#include "state/LabelPickerRequest.h"
#include "ui/common/ColumnFocusBridge.h"
#include "ui/common/Motion.h"
#include "ui/common/ViewLifetime.h"
#include "ui/list/ThreadListItem.h"
#include "ui/list/ThreadRowView.h"
#include "ui/people/SenderPictureTextures.h"
#include "viewrules/list/ListTexts.h"

#include <giomm/liststore.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/listview.h>
#include <gtkmm/multiselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/slicelistmodel.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::ui {
class EmptyStateView;
class SearchModeHeader;
class PickerPopover;
}

namespace nalvo::list {

class InboxCategoryBar;
class MailboxHeaderTitle;
class SyncProgressLine;
class TrashNotice;

// The middle column of the main window: the conversations of the mailbox on show
// (or the search results), with its title and filter button, the category bar or
// trash notice above, the sync line over it, the load-more footer, and the
// "Syncing…" or empty state in place of an empty list.
//
// Reads everything from the state object and changes it only through its
// operations. The list model follows the state with the smallest splices, so the
// selection, focus and scroll position survive new mail arriving.
class InboxListView : public Gtk::Box, public ThreadRowHost {
public:
    // `titleHost` holds the mailbox title (the column's header bar in the window);
    // without one the list shows the title above its rows.
    explicit InboxListView(state::AppState* state, Gtk::Box* titleHost = nullptr);
    ~InboxListView() override;

    // Opens web addresses (the Trash in Gmail); the default hands them to the desktop.
    void setOpenURLHandler(std::function<void(const std::string&)> handler);

    // For tests and the window around it.
    Gtk::ListView& listView() { return *listView_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    // "list", "syncing" or "empty".
    std::string shownContent() const;
    const std::vector<ThreadRowView*>& boundRows() const { return boundRows_; }
    // GTK makes and binds a row widget for up to 200 rows of a list at once; the first
    // frame needs only the rows a window shows, so the others join once it is painted:
    // as many as fill the display's tallest monitor with the shortest rows.
    static guint firstFrameRows(GdkDisplay* display);
    ThreadRowView* rowForMessage(const UUID& rowID) const;
    unsigned itemCount() const;
    InboxCategoryBar* categoryBar() const { return categoryBar_; }
    ui::EmptyStateView* emptyState() const { return emptyState_; }
    // The load-more footer's fade.
    Gtk::Revealer& loadMoreFooter() { return footerRevealer_; }
    ui::SearchModeHeader* searchHeader() const { return searchHeader_; }
    // Applies the state now instead of on the next idle turn.
    void refreshNow();
    // The context menu of a row, as the user would open it.
    void openMenuForRow(ThreadRowView& row);
    Gtk::PopoverMenu& rowMenu() { return rowMenu_; }
    ui::PickerPopover* rowPicker() const { return rowPicker_.get(); }
    // Opens the picker the state asked for at the message's row when the list shows
    // it, else at the top of the list; false while the list is not on screen.
    bool openRequestedPicker(state::LabelPickerRequest::Kind kind, const model::MailMessage& message);
    const Glib::RefPtr<Gio::SimpleActionGroup>& rowActions() const { return rowActions_; }

private:
    // ThreadRowHost
    state::AppState& rowState() override { return state_; }
    void rowBound(ThreadRowView& row, bool bound) override;
    void openRowMenu(ThreadRowView& row, double x, double y) override;
    void runSwipe(const model::MailThread& thread, SwipeCommand command) override;
    const RowContent& rowContent(ThreadListItem& item) override;
    ThreadRowStyle& rowStyle() override { return rowStyle_; }
    ui::SenderPictureTextures* rowPictures() override { return rowPictures_.get(); }
    ThreadListItem::Layouts& rowLayouts(ThreadListItem& item) override;
    double changeProgress() const override { return changeProgress_; }

public:
    // Whether rows are moving into their places after a change of the list.
    bool isAnimatingChange() const { return changeAnimation_ != nullptr; }
    // How the list's last animated change moved.
    struct ChangeAnimation {
        bool spring = true;
        double seconds = 0.3;  // the spring's response, or the linear duration
        double damping = 1;
        friend bool operator==(const ChangeAnimation&, const ChangeAnimation&) = default;
    };
    std::optional<ChangeAnimation> lastChangeAnimation() const { return lastChangeAnimation_; }

private:
    // Plays the change just spliced in: rows that stay slide from where they were (by
    // the ids' places in `before`), new rows fade in.
    void animateChange(const std::vector<std::string>& before, const ChangeAnimation& animation);
    void endChangeAnimation();

    void buildList();
    // Return on a row, or a double click: that conversation alone is selected and opens.
    void openRow(guint position);
    // Moves the keyboard focus from a row to the stop before or after the list.
    bool leaveList(Gtk::DirectionType direction);
    void observeState();
    void scheduleRefresh();
    void refresh();
    void updateModel();
    // Splices the model into `threads` (moved from), keeping the items that stay;
    // returns the ids shown before when the ids changed.
    std::optional<std::vector<std::string>> spliceModel(std::vector<model::MailThread>& threads);
    // Shows `threads` (moved from) in the items there are, each taking the conversation
    // of its place; only a change of count changes the model, at its end. Search results
    // change in bulk as the user types, and GTK builds every row a model change touches
    // anew, kept items included.
    void showInPlace(std::vector<model::MailThread>& threads);
    void scrollToTopAfterLayout();
    // Whether the first row kept from `before` now lies lower: rows came above it.
    bool rowsArrivedAbove(const std::vector<std::string>& before) const;
    void updateContent();
    void updateTopBar();
    void updateSyncLine();
    void applySelectionToModel();
    void selectionChangedByUser();
    void checkLastRow();
    void applyFocusRequests();
    void updateBackgrounds();
    void updateCountdownTimer();
    void showBulkTrashSheet();
    void runRowCommand(state::CommandID command);
    void confirmRowTrash(const model::MailThread& thread);
    void confirmDeleteDraft(const model::MailThread& thread);
    Gtk::Window* window();
    void openURL(const std::string& url);

    state::AppState& state_;
    ThreadRowStyle rowStyle_;
    std::unique_ptr<ui::SenderPictureTextures> rowPictures_;
    // The items that hold shaped texts, oldest first: only the latest few keep them.
    std::deque<Glib::RefPtr<ThreadListItem>> shapedItems_;
    Glib::RefPtr<Gio::ListStore<ThreadListItem>> store_;
    Glib::RefPtr<Gtk::MultiSelection> selection_;
    Gtk::ListView* listView_ = nullptr;
    MailboxHeaderTitle* header_ = nullptr;
    ui::SearchModeHeader* searchHeader_ = nullptr;  // in place of the title while searching
    Gtk::Box topBar_{Gtk::Orientation::VERTICAL, 0};
    InboxCategoryBar* categoryBar_ = nullptr;
    TrashNotice* trashNotice_ = nullptr;
    Gtk::Overlay overlay_;
    Gtk::Stack stack_;
    Gtk::Box listColumn_{Gtk::Orientation::VERTICAL, 0};
    Gtk::ScrolledWindow scroller_;
    Gtk::Spinner footer_;
    Gtk::Revealer footerRevealer_;  // fades the footer in and out
    Gtk::Box syncing_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Spinner syncingSpinner_;
    Gtk::Box emptyHolder_{Gtk::Orientation::VERTICAL, 0};
    ui::EmptyStateView* emptyState_ = nullptr;
    Gtk::Revealer syncLineRevealer_;
    SyncProgressLine* syncLine_ = nullptr;
    Gtk::PopoverMenu rowMenu_;
    // The row whose menu shows, marked so that the user sees which one it is.
    ThreadRowView* menuRow_ = nullptr;
    void markMenuRow(ThreadRowView* row);
    // The label, move and transfer pickers opened from a row's menu, at the row.
    std::unique_ptr<ui::PickerPopover> rowPicker_;
    Gdk::Rectangle menuPoint_;
    void openRowPicker(state::CommandID command, const model::MailThread& thread);
    void showRowPicker(state::LabelPickerRequest::Kind kind, const Gdk::Rectangle& point, model::MailMessage anchor,
                       std::optional<std::vector<model::MailMessage>> rowOnly);
    Glib::RefPtr<Gio::SimpleActionGroup> rowActions_;

    Glib::RefPtr<Gtk::SliceListModel> firstRows_;
    GdkFrameClock* paintClock_ = nullptr;
    gulong afterPaint_ = 0;
    void watchFirstPaint();
    void stopWatchingPaint();
    // All rows in the list, at once (a row past the first ones is selected or focused).
    void showAllRows();
    bool showsAllRows() const { return firstRows_->get_size() == G_MAXUINT; }

    // The scroll position stays where the user had it when the rows' view gets shorter
    // or taller: what it was and the view's height as last seen, and the position to
    // set back once GTK's layout pass is done.
    void followScroll();
    void watchLayout();
    void stopWatchingLayout();
    void layoutDone();
    double keptValue_ = 0;
    double keptPage_ = 0;
    std::optional<double> keepValueAfterLayout_;
    std::optional<double> correctedTo_;  // the position last set back
    bool rowsChangedInLayout_ = false;
    GdkFrameClock* layoutClock_ = nullptr;
    gulong afterLayout_ = 0;

    std::vector<ThreadRowView*> boundRows_;
    std::optional<std::string> shownIdentity_;
    bool shownSearch_ = false;  // whether the identity shown is a search's
    std::optional<std::string> emptyIdentity_;
    std::optional<model::MailThread> menuThread_;
    // What the menu's entries act on: the selection when the row is part of it.
    std::vector<model::MailThread> menuThreads_;
    bool applyingSelection_ = false;
    bool isLastRowVisible_ = false;
    std::optional<std::string> loadMoreAskedFor_;
    bool wasSyncing_ = false;
    bool syncEnded_ = false;
    bool rowsStale_ = false;
    std::uint64_t contentGeneration_ = 1;
    EmptyStateAction emptyAction_ = EmptyStateAction::none;
    bool pageLoadedWhileSyncing_ = false;
    guint scrollTopTick_ = 0;
    int scrollTopFrames_ = 0;
    Gtk::Window* bulkSheet_ = nullptr;
    ui::ViewLifetime bulkSheetLifetime_;  // while the sheet shows
    std::function<void(const std::string&)> openURL_;
    sigc::connection refreshIdle_;
    ui::ViewLifetime::TimerKey countdownTimer_ = 0;
    // The animation the state asked for with its last change of the rows.
    std::optional<ChangeAnimation> pendingAnimation_;
    AdwAnimation* changeAnimation_ = nullptr;
    std::optional<ChangeAnimation> lastChangeAnimation_;
    double changeProgress_ = 1;
    std::vector<Glib::RefPtr<ThreadListItem>> movingItems_;
    std::unique_ptr<ui::ReducedMotionWatcher> motionWatcher_;
    // The state's focus and scroll-to-top requests, carried into the list.
    std::unique_ptr<ui::ColumnFocusBridge> focusBridge_;
    std::unique_ptr<ui::ColumnFocusBridge> scrollBridge_;
    ui::ViewLifetime lifetime_;
};

}  // namespace nalvo::list
