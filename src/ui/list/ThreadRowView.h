#pragma once

#include "ui/list/ThreadListItem.h"
#include "ui/list/core/SwipeActions.h"

#include <adwaita.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/inscription.h>
#include <gtkmm/label.h>

#include <array>
#include <optional>
#include <string>

namespace nalvo::state {
class AppState;
}

namespace nalvo::list {

class ThreadRowView;

// What a row asks of the list that shows it.
class ThreadRowHost {
public:
    virtual ~ThreadRowHost() = default;
    virtual state::AppState& rowState() = 0;
    // The row was bound to an item (true) or let go of it (false).
    virtual void rowBound(ThreadRowView& row, bool bound) = 0;
    virtual void openRowMenu(ThreadRowView& row, double x, double y) = 0;
    virtual void runSwipe(const model::MailThread& thread, SwipeCommand command) = 0;
    // The item's row content, cached on the item.
    virtual const RowContent& rowContent(ThreadListItem& item) = 0;
};

// One conversation row: avatar, participants, count, date or countdown, subject with
// marks, snippet, account badge and label chips. Built once per recycled list slot;
// binding fills it from the item and the state object. Single-line labels only, so
// binding stays cheap while scrolling.
class ThreadRowView : public Gtk::Box {
public:
    explicit ThreadRowView(ThreadRowHost& host);
    ~ThreadRowView() override;

    void bind(const Glib::RefPtr<ThreadListItem>& item);
    void unbind();
    const Glib::RefPtr<ThreadListItem>& item() const { return item_; }

    // Everything again from the item and the state object.
    void refresh();
    // Only the background (selection and arrival highlight).
    void refreshBackground();
    // Only the trailing element (the send countdown ticks).
    void refreshTrailing();
    // Whether the row was drawn as selected: a drag from it carries the selection.
    bool drawnSelected() const { return drawnSelected_; }
    // A full swipe towards one edge: runs that edge's first action. True if it had one.
    bool performFullSwipe(bool leadingEdge);

    // The texts shown, for tests.
    std::string participantsText() const { return participants_.get_text(); }
    std::string trailingText() const;

private:
    void setupDrag();
    void setupSwipe();
    void swipeMoved(double offset);
    void swipeEnded();

    ThreadRowHost& host_;
    Glib::RefPtr<ThreadListItem> item_;
    sigc::connection itemChanged_;
    bool drawnSelected_ = false;
    bool drawnArrived_ = false;
    std::optional<bool> drawnUnread_;
    std::optional<bool> drawnAccount_;
    std::string colorClass_;
    std::string avatarText_;
    PangoAttrList* nameWeight_ = weightAttributes(PANGO_WEIGHT_SEMIBOLD);
    PangoAttrList* subjectWeight_ = weightAttributes(PANGO_WEIGHT_MEDIUM);
    static PangoAttrList* weightAttributes(PangoWeight weight);
    void setClass(Gtk::Widget& widget, const char* name, bool on);
    double swipeOffset_ = 0;

    AdwAvatar* avatar_ = nullptr;
    Gtk::Box columns_{Gtk::Orientation::VERTICAL, 5};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image readMark_;
    Gtk::Image unreadMark_;
    Gtk::Label participants_;
    Gtk::Label count_;
    Gtk::Label date_;
    Gtk::Label accentDate_;
    Gtk::Box snoozeBox_{Gtk::Orientation::HORIZONTAL, 3};
    Gtk::Image snoozeIcon_;
    Gtk::Label snoozeLabel_;
    Gtk::Box subjectLine_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label subject_;
    Gtk::Image star_;
    Gtk::Image important_;
    Gtk::Image paperclip_;
    Gtk::Inscription snippet_;
    Gtk::Box labelLine_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label accountBadge_;
    std::array<Gtk::Label, 3> chips_;
};

}  // namespace nalvo::list
