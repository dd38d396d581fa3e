#include "ui/list/ThreadRowView.h"

#include "model/DateDisplay.h"
#include "state/AppState.h"
#include "ui/common/core/SymbolIcons.h"
#include "ui/list/core/ConversationDragPayload.h"
#include "ui/list/core/ListTexts.h"

#include <gtkmm/dragicon.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gdkmm/contentprovider.h>

#include <algorithm>
#include <cmath>

namespace nalvo::list {

namespace {

constexpr const char* kAccountColors[] = {"blue", "green", "orange", "purple", "pink", "red", "teal", "indigo"};

std::string colorClass(const std::string& name) {
    for (const char* known : kAccountColors) {
        if (name == known) return std::string("account-") + known;
    }
    return "account-blue";
}

void setIcon(Gtk::Image& image, std::string_view symbol) { image.set_from_icon_name(ui::symbolicIconName(symbol)); }

}  // namespace

// Unread rows carry their weight as text attributes: the text is laid out again on
// bind anyway, while a style class change would restyle the label as well.
PangoAttrList* ThreadRowView::weightAttributes(PangoWeight weight) {
    auto* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_weight_new(weight));
    return list;
}

namespace {

void setWeight(Gtk::Label& label, PangoAttrList* weight) { gtk_label_set_attributes(label.gobj(), weight); }

Gtk::Widget* dragPreview(const std::string& subject, std::size_t count) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->add_css_class("nalvo-drag-preview");
    auto* icon = Gtk::make_managed<Gtk::Image>();
    setIcon(*icon, "envelope");
    auto* text = Gtk::make_managed<Gtk::Label>(dragPreviewSubject(subject));
    text->set_ellipsize(Pango::EllipsizeMode::END);
    text->set_max_width_chars(36);
    box->append(*icon);
    box->append(*text);
    if (auto countText = dragPreviewCountText(count)) {
        auto* badge = Gtk::make_managed<Gtk::Label>(*countText);
        badge->add_css_class("nalvo-drag-count");
        box->append(*badge);
    }
    box->set_size_request(-1, -1);
    return box;
}

}  // namespace

ThreadRowView::ThreadRowView(ThreadRowHost& host) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), host_(host) {
    add_css_class("nalvo-thread-row");
    set_name("thread-row");

    avatar_ = ADW_AVATAR(adw_avatar_new(36, "", TRUE));
    auto* avatarColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    avatarColumn->set_size_request(44, -1);
    avatarColumn->set_valign(Gtk::Align::START);
    gtk_box_append(avatarColumn->gobj(), GTK_WIDGET(avatar_));
    gtk_widget_set_halign(GTK_WIDGET(avatar_), GTK_ALIGN_START);
    append(*avatarColumn);

    columns_.set_hexpand(true);
    append(columns_);

    // Read and unread marks are two images shown in turn, so binding swaps visibility
    // instead of the icon, tooltip and style classes.
    readMark_.set_pixel_size(12);
    readMark_.set_size_request(12, -1);
    setIcon(readMark_, "envelope.open");
    readMark_.set_tooltip_text("Read");
    gtk_accessible_update_property(GTK_ACCESSIBLE(readMark_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Read", -1);
    readMark_.add_css_class("nalvo-tertiary");
    unreadMark_.set_pixel_size(12);
    unreadMark_.set_size_request(12, -1);
    setIcon(unreadMark_, "envelope.fill");
    unreadMark_.set_tooltip_text("Unread");
    gtk_accessible_update_property(GTK_ACCESSIBLE(unreadMark_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Unread", -1);
    unreadMark_.add_css_class("accent");
    unreadMark_.set_visible(false);
    participants_.set_ellipsize(Pango::EllipsizeMode::END);
    participants_.set_xalign(0);
    participants_.set_single_line_mode(true);
    participants_.set_name("row-participants");
    count_.add_css_class("caption");
    count_.add_css_class("nalvo-count-capsule");
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    // The date of a read row is dimmed, of an unread row (and the send countdown)
    // accented: one label each, so binding never changes a style class.
    date_.add_css_class("caption");
    date_.add_css_class("numeric");
    date_.add_css_class("dim-label");
    date_.set_name("row-trailing");
    accentDate_.add_css_class("caption");
    accentDate_.add_css_class("numeric");
    accentDate_.add_css_class("accent");
    accentDate_.set_visible(false);
    snoozeIcon_.set_pixel_size(12);
    setIcon(snoozeIcon_, "clock");
    snoozeLabel_.add_css_class("caption");
    snoozeLabel_.add_css_class("numeric");
    snoozeBox_.add_css_class("nalvo-snooze-return");
    snoozeBox_.append(snoozeIcon_);
    snoozeBox_.append(snoozeLabel_);
    header_.append(readMark_);
    header_.append(unreadMark_);
    header_.append(participants_);
    header_.append(count_);
    header_.append(*spacer);
    header_.append(date_);
    header_.append(accentDate_);
    header_.append(snoozeBox_);
    columns_.append(header_);

    subject_.set_ellipsize(Pango::EllipsizeMode::END);
    subject_.set_xalign(0);
    subject_.set_single_line_mode(true);
    for (auto* mark : {&star_, &important_, &paperclip_}) mark->set_pixel_size(12);
    setIcon(star_, "star.fill");
    star_.add_css_class("nalvo-star-mark");
    setIcon(important_, "exclamationmark.shield.fill");
    important_.add_css_class("nalvo-important-mark");
    setIcon(paperclip_, "paperclip");
    paperclip_.add_css_class("dim-label");
    star_.set_name("row-star");
    paperclip_.set_name("row-paperclip");
    important_.set_name("row-important");
    subjectLine_.append(subject_);
    subjectLine_.append(star_);
    subjectLine_.append(important_);
    subjectLine_.append(paperclip_);
    columns_.append(subjectLine_);

    // One line in the width it is given: an inscription lays its text out once per
    // bind, where a label would also measure the whole text for its natural width.
    snippet_.set_text_overflow(Gtk::Inscription::Overflow::ELLIPSIZE_END);
    snippet_.set_xalign(0);
    snippet_.set_min_chars(0);
    snippet_.set_min_lines(1);
    snippet_.add_css_class("nalvo-subheadline");
    snippet_.add_css_class("dim-label");
    columns_.append(snippet_);

    accountBadge_.add_css_class("caption");
    accountBadge_.add_css_class("nalvo-account-badge");
    labelLine_.append(accountBadge_);
    for (auto& chip : chips_) {
        chip.add_css_class("caption");
        chip.add_css_class("nalvo-label-chip");
        chip.set_ellipsize(Pango::EllipsizeMode::END);
        chip.set_max_width_chars(18);
        labelLine_.append(chip);
    }
    columns_.append(labelLine_);

    auto click = Gtk::GestureClick::create();
    click->set_button(3);
    click->signal_pressed().connect([this](int, double x, double y) {
        if (item_) host_.openRowMenu(*this, x, y);
    });
    add_controller(click);
    setupDrag();
    setupSwipe();
}

ThreadRowView::~ThreadRowView() {
    itemChanged_.disconnect();
    pango_attr_list_unref(nameWeight_);
    pango_attr_list_unref(subjectWeight_);
}

void ThreadRowView::bind(const Glib::RefPtr<ThreadListItem>& item) {
    item_ = item;
    itemChanged_.disconnect();
    itemChanged_ = item_->signalChanged().connect([this] { refresh(); });
    refresh();
    host_.rowBound(*this, true);
}

void ThreadRowView::unbind() {
    if (!item_) return;
    host_.rowBound(*this, false);
    itemChanged_.disconnect();
    item_.reset();
}

void ThreadRowView::setClass(Gtk::Widget& widget, const char* name, bool on) {
    if (widget.has_css_class(name) == on) return;
    if (on) widget.add_css_class(name);
    else widget.remove_css_class(name);
}

// Binding runs for many rows per frame while scrolling: the content comes cached from
// the item, and only what differs from the recycled row's last values is touched.
void ThreadRowView::refresh() {
    if (!item_) return;
    const auto& content = host_.rowContent(*item_);
    const auto newColorClass = colorClass(content.colorName);
    if (newColorClass != colorClass_) {
        if (!colorClass_.empty()) remove_css_class(colorClass_);
        add_css_class(newColorClass);
        colorClass_ = newColorClass;
    }
    if (content.avatarText != avatarText_) {
        adw_avatar_set_text(avatar_, content.avatarText.c_str());
        avatarText_ = content.avatarText;
    }

    const bool unread = content.unread;
    const bool hasAccount = content.accountName.has_value();
    if (drawnUnread_ != unread || drawnAccount_ != hasAccount) {
        readMark_.set_visible(!unread);
        unreadMark_.set_visible(unread);
        if (drawnAccount_ != hasAccount) {
            setClass(unreadMark_, "nalvo-account-fg", hasAccount);
            setClass(unreadMark_, "accent", !hasAccount);
        }
        setWeight(participants_, unread ? nameWeight_ : nullptr);
        setWeight(subject_, unread ? subjectWeight_ : nullptr);
        drawnUnread_ = unread;
        drawnAccount_ = hasAccount;
    }
    participants_.set_text(content.participants);
    count_.set_visible(content.countText.has_value());
    if (content.countText) count_.set_text(*content.countText);
    subject_.set_text(content.subject);
    star_.set_visible(content.starred);
    important_.set_visible(content.important);
    paperclip_.set_visible(content.hasAttachments);
    snippet_.set_text(content.snippet);
    accountBadge_.set_visible(hasAccount);
    if (hasAccount) accountBadge_.set_text(*content.accountName);
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const bool shown = i < content.chips.size();
        chips_[i].set_visible(shown);
        if (shown) chips_[i].set_text(content.chips[i]);
    }
    refreshTrailing();
    refreshBackground();
}

void ThreadRowView::refreshTrailing() {
    if (!item_) return;
    auto& state = host_.rowState();
    const auto& thread = item_->thread();
    const auto& newest = thread.messages.front();
    const bool unread = host_.rowContent(*item_).unread;
    const auto pending = state.pendingSendForMessage(newest);
    const bool snoozedMailbox = state.mailboxSelection.get().kind() == model::MailboxSelection::Kind::snoozed;
    const auto wake = snoozedMailbox && !pending ? state.snoozeForThread(thread) : std::nullopt;
    const auto now = Instant::now();
    switch (rowTrailing(pending.has_value(), snoozedMailbox, wake.has_value())) {
    case RowTrailing::sendCountdown:
        accentDate_.set_text(sendCountdownText(pending->sendAt, now));
        accentDate_.set_tooltip_text("Waiting for Undo Send. Click to cancel the send and edit the message.");
        accentDate_.set_visible(true);
        date_.set_visible(false);
        snoozeBox_.set_visible(false);
        break;
    case RowTrailing::snoozeReturn:
        snoozeLabel_.set_text(model::DateDisplay::current().formatListDate(*wake, now));
        snoozeBox_.set_tooltip_text("Back in the Inbox " + model::DateDisplay::current().formatDetailDate(*wake, false, now));
        snoozeBox_.set_visible(true);
        date_.set_visible(false);
        accentDate_.set_visible(false);
        break;
    case RowTrailing::date: {
        auto& shown = unread ? accentDate_ : date_;
        shown.set_text(item_->listDate(now, [&] {
            return model::DateDisplay::current().formatListDate(newest.sortDate(), now);
        }));
        shown.set_has_tooltip(false);
        shown.set_visible(true);
        (unread ? date_ : accentDate_).set_visible(false);
        snoozeBox_.set_visible(false);
        break;
    }
    }
}

std::string ThreadRowView::trailingText() const {
    if (snoozeBox_.get_visible()) return snoozeLabel_.get_text();
    return accentDate_.get_visible() ? std::string(accentDate_.get_text()) : std::string(date_.get_text());
}

void ThreadRowView::refreshBackground() {
    if (!item_) return;
    auto& state = host_.rowState();
    drawnSelected_ = state.selectedMessageIDs.get().contains(item_->rowID());
    const bool arrived = state.recentlyArrivedThreadIDs.get().contains(item_->id());
    drawnArrived_ = arrived && !drawnSelected_;
    setClass(*this, "selected-row", drawnSelected_);
    setClass(*this, "arrived-row", drawnArrived_);
}

void ThreadRowView::setupDrag() {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
            if (!item_) return {};
            const auto payload =
                dragPayloadForRow(item_->rowID(), drawnSelected_, host_.rowState().selectedMessageIDs.get());
            const auto data = payload.encode();
            return Gdk::ContentProvider::create(std::string(ConversationDragPayload::mimeType),
                                                Glib::Bytes::create(data.data(), data.size()));
        },
        false);
    source->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>& drag) {
        if (!item_) return;
        const std::size_t count = drawnSelected_ ? host_.rowState().selectedMessageIDs.get().size() : 1;
        if (auto* icon = Gtk::DragIcon::get_for_drag(drag)) icon->set_child(*dragPreview(item_->thread().messages.front().subject, count));
    });
    add_controller(source);
}

// Horizontal two-finger scrolls (touchpads) and touch drags swipe a row; a mouse
// drag stays a drag and drop.
void ThreadRowView::setupSwipe() {
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::HORIZONTAL);
    scroll->signal_scroll().connect(
        [this](double dx, double) {
            if (dx == 0) return false;
            swipeMoved(swipeOffset_ - dx * 10);
            return true;
        },
        false);
    scroll->signal_scroll_end().connect([this] { swipeEnded(); });
    add_controller(scroll);

    auto touch = Gtk::GestureDrag::create();
    touch->set_touch_only(true);
    touch->signal_drag_update().connect([this](double dx, double) { swipeMoved(dx); });
    touch->signal_drag_end().connect([this](double, double) { swipeEnded(); });
    add_controller(touch);
}

void ThreadRowView::swipeMoved(double offset) {
    swipeOffset_ = offset;
    const double width = std::max(1, get_width());
    const bool full = std::abs(offset) >= fullSwipeFraction * width;
    if (full && offset > 0) add_css_class("swiping-leading");
    else remove_css_class("swiping-leading");
    if (full && offset < 0) add_css_class("swiping-trailing");
    else remove_css_class("swiping-trailing");
}

void ThreadRowView::swipeEnded() {
    const double width = std::max(1, get_width());
    const double offset = swipeOffset_;
    swipeOffset_ = 0;
    remove_css_class("swiping-leading");
    remove_css_class("swiping-trailing");
    if (std::abs(offset) >= fullSwipeFraction * width) performFullSwipe(offset > 0);
}

bool ThreadRowView::performFullSwipe(bool leadingEdge) {
    if (!item_) return false;
    const auto edges = swipeActions(item_->thread(), host_.rowState().mailboxSelection.get().systemLabelId());
    const auto& actions = leadingEdge ? edges.leading : edges.trailing;
    if (actions.empty()) return false;
    host_.runSwipe(item_->thread(), actions.front().command);
    return true;
}

}  // namespace nalvo::list
