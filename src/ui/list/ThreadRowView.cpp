/*
 * Draws one conversation row of the message list by hand, with no child widgets for its texts and
 * icons. Binding an item runs refresh, which works out the trailing text, the background and the
 * mark animations and then queues a draw. At paint time place turns the item's cached content into
 * a flat list of pieces plus the boxes that tooltips hit, and snapshot_vfunc paints those pieces
 * in order. The style, the shaped short texts and the textures belong to the host and are shared
 * by its rows, so pieces hold bare pointers that count only until the next place. Swiping,
 * dragging, selection and the arrival highlight are kept as small state on the row, which has to
 * be cleared when another conversation takes it over.
 */
#include "ui/list/ThreadRowView.h"

#include "ui/people/SenderPictureTextures.h"

#include "model/DateDisplay.h"
#include "state/AppState.h"
#include "ui/common/ContextMenuTrigger.h"
#include "ui/common/Motion.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/list/ConversationDragPayload.h"
#include "viewrules/list/ListTexts.h"
#include "viewrules/pickers/SnoozeTexts.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/dragicon.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/tooltip.h>
#include <gdkmm/contentprovider.h>

#include <algorithm>
#include <cmath>

namespace nalvo::list {

namespace {

constexpr int kPaddingX = ThreadRowStyle::paddingX;
constexpr int kPaddingY = ThreadRowStyle::paddingY;
constexpr float kCornerRadius = 8;
constexpr int kAvatarSize = ThreadRowStyle::avatarSize;
// Wider than one avatar (36), and kept even when a stack is narrower, so the texts of different
// rows start at the same x: 9 + 44 + 10 = 63.
constexpr int kAvatarColumn = 44;
constexpr double kAvatarBorder = 1.5;
constexpr int kColumnGap = 10;
constexpr int kLineSpacing = ThreadRowStyle::lineSpacing;
constexpr int kHeaderSpacing = 6;
constexpr int kMarkSize = ThreadRowStyle::iconSize;
constexpr int kSnoozeIconGap = 3;
constexpr int kLabelSpacing = 8;
constexpr int kCapsulePaddingX = 6;
constexpr int kCapsulePaddingY = 2;

constexpr const char* kCountdownTooltip = "Waiting for Undo Send. Click to cancel the send and edit the message.";

// Filled in by classInit and read by cssChanged, which needs it to pass the event on to the class
// this one replaces the handler of.
GtkWidgetClass* parentClass = nullptr;

// Multiplies the alpha instead of replacing it, so a colour that is already translucent stays
// proportionally so: alpha 0.8 with a factor of 0.5 gives 0.4.
GdkRGBA withAlpha(const GdkRGBA& color, float alpha) { return GdkRGBA{color.red, color.green, color.blue, color.alpha * alpha}; }

// Builds the widget that follows the pointer during a drag. The widgets are managed, so the
// returned box belongs to whatever container takes it; the caller has to parent it. The badge
// appears just when a text comes back for the count.
Gtk::Widget* dragPreview(const std::string& subject, std::size_t count) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->add_css_class("nalvo-drag-preview");
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(ui::symbolicIconName("envelope"));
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
    return box;
}

}  // namespace

// Runs while the widget's own GType is being set up, before a row of it exists. The parent class
// has to be kept here, because after the assignment below its css_changed can no longer be reached
// through this class.
void ThreadRowView::classInit(void* klass, void*) {
    auto* widgetClass = static_cast<GtkWidgetClass*>(klass);
    parentClass = static_cast<GtkWidgetClass*>(g_type_class_peek_parent(klass));
    widgetClass->css_changed = &ThreadRowView::cssChanged;
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_GROUP);
}

// The parent's handler goes first, since GTK does its own bookkeeping there. The C++ wrapper can
// be absent while the object is being built or torn down; the cast then gives null and the row's
// part is skipped.
void ThreadRowView::cssChanged(GtkWidget* widget, GtkCssStyleChange* change) {
    if (parentClass && parentClass->css_changed) parentClass->css_changed(widget, change);
    if (auto* row = dynamic_cast<ThreadRowView*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget))))
        row->styleChanged();
}

// The type name given to ObjectBase makes gtkmm register a separate GType, which is what lets
// classInit change the widget class without touching other widgets.
ThreadRowView::ThreadRowView(ThreadRowHost& host)
    : Glib::ObjectBase("NalvoThreadRowView"), Glib::ExtraClassInit(&ThreadRowView::classInit), host_(host) {
    add_css_class("nalvo-thread-row");
    set_name("thread-row");
    // place clears this vector for each layout but keeps its capacity, so ordinary rows do not
    // allocate while scrolling.
    pieces_.reserve(32);
    // A sender's picture that arrives replaces the initials at the next draw.
    if (auto* pictures = host_.rowPictures()) picturesChanged_ = pictures->signalChanged.connect([this] { queue_draw(); });

    set_has_tooltip(true);
    signal_query_tooltip().connect(
        [this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            // A keyboard tooltip has no pointer position to look up, so there is no region to
            // describe.
            if (keyboard) return false;
            const auto text = tooltipAt(x, y);
            if (!text) return false;
            const auto region = regionAt(x, y);
            // tooltipAt gave a text, so the region is one of three here and falling through to the
            // trailing box means the trailing region.
            const auto& box = region == Region::readMark ? readMarkBox_
                              : region == Region::count  ? countBox_
                                                         : trailingBox_;
            tooltip->set_text(*text);
            // With the tip area set, the tooltip belongs to this one mark or text, not to the
            // whole row. The sizes are rounded up so that the area does not end before the box
            // does.
            tooltip->set_tip_area(Gdk::Rectangle(static_cast<int>(box.origin.x), static_cast<int>(box.origin.y),
                                                 static_cast<int>(std::ceil(box.size.width)),
                                                 static_cast<int>(std::ceil(box.size.height))));
            return true;
        },
        false);

    // A click puts the keyboard focus on the row's list item, so Shift+F10 and the
    // Menu key open this row's menu without a Tab first.
    auto focusClick = Gtk::GestureClick::create();
    // Limited to the primary button. The gesture does not claim the press, so selection by the
    // list still gets it.
    focusClick->set_button(1);
    focusClick->signal_pressed().connect([this](int, double, double) {
        if (auto* item = get_parent()) item->grab_focus();
    });
    add_controller(focusClick);

    // The list answers Shift+F10 and the Menu key for the focused row.
    ui::attachContextMenu(
        *this,
        [this](double x, double y) {
            if (!item_) return false;
            host_.openRowMenu(*this, x, y);
            return true;
        },
        ui::ContextMenuKeys::elsewhere);
    setupDrag();
    setupSwipe();
}

// The animations, the timer and the signal connections call back into this object, so they have to
// be let go before it is gone.
ThreadRowView::~ThreadRowView() {
    releaseMarkAnimations();
    swipePause_.disconnect();
    itemChanged_.disconnect();
    picturesChanged_.disconnect();
    ui::releaseAnimation(arrivalFade_);
}

// Reads the style just when no row has done so yet; later changes arrive through styleChanged.
// Called wherever metrics or fonts are about to be used.
void ThreadRowView::ensureStyle() {
    auto& style = host_.rowStyle();
    if (!style.ready()) style.update(*this);
}

void ThreadRowView::styleChanged() {
    // A row on its way out of the list no longer inherits the list's style.
    if (!get_root()) return;
    auto& style = host_.rowStyle();
    style.update(*this);
    // The style is shared, so another row may already have raised the generation for this same
    // change. That is why the update's result is ignored and the generation this row was last laid
    // out with is compared instead. When it matches, the text sizes stand and a redraw is enough.
    if (drawnGeneration_ != style.generation()) queue_resize();
    queue_draw();
}

// Height does not depend on width, so GTK can measure the two independently. This holds because
// the snippet's two lines and the label line are reserved whether or not they are filled.
Gtk::SizeRequestMode ThreadRowView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ThreadRowView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                  int& natural_baseline) const {
    // Measuring may come before the first style change reached the row.
    const_cast<ThreadRowView*>(this)->ensureStyle();
    // -1 tells GTK that the row has no baseline to align to.
    minimum_baseline = natural_baseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        minimum = natural = host_.rowStyle().metrics().rowHeight;
    } else {
        // The fixed parts plus 96 pixels for the text column: 9 + 44 + 10 + 96 + 9 = 168. The
        // natural width below leaves 300 for the column, which makes 372.
        minimum = kPaddingX + kAvatarColumn + kColumnGap + 96 + kPaddingX;
        natural = kPaddingX + kAvatarColumn + kColumnGap + 300 + kPaddingX;
    }
}

// Attaches the row to an item, also when the list recycles a row that showed another one. Binding
// the same item again keeps a running highlight or an open swipe, as nothing is forgotten then.
void ThreadRowView::bind(const Glib::RefPtr<ThreadListItem>& item) {
    if (item_ != item) forgetConversation();
    item_ = item;
    shownThreadID_ = item_->id();
    // Dropped before connecting again, so an earlier item no longer refreshes this row and the
    // same item does not refresh it twice.
    itemChanged_.disconnect();
    itemChanged_ = item_->signalChanged().connect([this] {
        // Search results reuse an item for the conversation that now takes its place.
        if (item_->id() != shownThreadID_) {
            // The item pointer is unchanged here, so the comparison at the top of bind cannot
            // notice the new conversation; the remembered id does.
            forgetConversation();
            shownThreadID_ = item_->id();
        }
        refresh();
    });
    // Trimming may free shared lines that pieces_ still points to. That is harmless at this point
    // because each user of pieces_ runs place first, which rebuilds the list.
    host_.rowStyle().trim();
    refresh();
    host_.rowBound(*this, true);
}

void ThreadRowView::forgetConversation() {
    // Another conversation's highlight never fades on this one, nor is it swiped open,
    // nor do its marks move.
    releaseMarkAnimations();
    // With no id remembered, the next refresh finds a mismatch and sets the marks without
    // animating them.
    marksFor_.clear();
    ui::releaseAnimation(arrivalFade_);
    arrivalLevel_ = 0;
    // Without this, refreshBackground could take the former conversation's highlight for this
    // one's and start a fade.
    drawnArrived_ = false;
    closeSwipe();
}

// Calling it twice is harmless. The host is told while item_ is still set, so it can see which
// item the row is leaving; the item is let go last, after closeSwipe and the disconnect.
void ThreadRowView::unbind() {
    if (!item_) return;
    host_.rowBound(*this, false);
    closeSwipe();
    itemChanged_.disconnect();
    item_.reset();
}

// Binding runs for many rows per frame while scrolling: the content and its shaped
// texts come cached from the item; drawing happens when the frame is painted.
void ThreadRowView::refresh() {
    if (!item_) return;
    ensureStyle();
    // Only a change on screen moves; a conversation just bound shows its marks at once.
    followMarks(marksFor_ == item_->id() && get_mapped());
    // Written after followMarks, whose argument compares the conversation shown before with the
    // one shown now.
    marksFor_ = item_->id();
    refreshTrailing();
    refreshBackground();
    queue_draw();
}

// Decides what stands at the end of the header: the countdown of a pending send, the time a
// snoozed conversation returns, or the date. It is safe to call repeatedly, since the shaped line
// is dropped just when the kind or the text differs.
void ThreadRowView::refreshTrailing() {
    if (!item_) return;
    auto& state = host_.rowState();
    const auto& thread = item_->thread();
    // The first message is taken as the newest, so a thread needs at least one message to be
    // shown.
    const auto& newest = thread.messages.front();
    const auto pending = state.compose().pendingSendForMessage(newest);
    const bool snoozedMailbox =
        state.mailboxList().mailboxSelection.get().kind() == model::MailboxSelection::Kind::snoozed;
    // The snooze time is looked up just in the snoozed mailbox and without a pending send, since
    // the countdown takes that place otherwise.
    const auto wake = snoozedMailbox && !pending ? state.actions().snoozeForThread(thread) : std::nullopt;
    const auto now = Instant::now();
    Trailing kind = Trailing::date;
    std::string text;
    // The cases below dereference pending and wake without a check. They rely on rowTrailing
    // choosing the countdown or the snooze return only when the matching flag passed here is true.
    switch (rowTrailing(pending.has_value(), snoozedMailbox, wake.has_value())) {
    case RowTrailing::sendCountdown:
        kind = Trailing::countdown;
        text = sendCountdownText(pending->sendAt, now);
        trailingTooltip_ = kCountdownTooltip;
        break;
    case RowTrailing::snoozeReturn:
        kind = Trailing::snooze;
        text = pickers::snoozeDateLabel(*wake, now);
        trailingTooltip_ = "Back in the Inbox " + model::DateDisplay::current().formatCompleteDate(*wake);
        break;
    case RowTrailing::date:
        // The formatting is handed over as a function, so the item can answer from what it has
        // kept without formatting the date again.
        text = item_->listDate(now, [&] { return model::DateDisplay::current().formatListDate(newest.sortDate(), now); });
        trailingTooltip_.clear();
        break;
    }
    // An emptied trailingLine_ is the sign for trailingLine to shape the text anew at the next
    // layout.
    if (kind != trailingKind_ || text != trailing_) {
        trailingKind_ = kind;
        trailing_ = std::move(text);
        trailingLine_.reset();
        queue_draw();
    }
    // Runs even when the trailing text is the same, because the rest of the label comes from the
    // content, which may have changed.
    updateAccessibleLabel();
}

// Dates are shared between rows; the countdown and snooze texts are shaped here.
TextLine* ThreadRowView::trailingLine() {
    auto& style = host_.rowStyle();
    // Null means nothing to draw at the end; place then gives the participants that room.
    if (trailing_.empty()) return nullptr;
    if (trailingKind_ == Trailing::date) return &style.shared(ThreadRowStyle::Font::captionNumeric, trailing_);
    // A line shaped under an older generation has the wrong font or scale, even though its text
    // still matches.
    if (trailingLine_.empty() || trailingGeneration_ != style.generation()) {
        trailingLine_.set(style.context(), trailing_, style.font(ThreadRowStyle::Font::captionNumeric),
                          style.attributes(ThreadRowStyle::Font::captionNumeric));
        trailingGeneration_ = style.generation();
    }
    return &trailingLine_;
}

// Two caches work together. The item's layouts keep the composed label along with the trailing
// text it was made for; the row keeps the label it last gave to GTK, so that assistive technology
// is told about real changes and not about each refresh.
void ThreadRowView::updateAccessibleLabel() {
    const auto& content = host_.rowContent(*item_);
    auto& layouts = host_.rowLayouts(*item_);
    if (layouts.accessible.empty() || layouts.accessibleFor != trailing_) {
        layouts.accessible = rowAccessibleLabel(content, trailing_);
        layouts.accessibleFor = trailing_;
    }
    if (accessibleLabel_ == layouts.accessible) return;
    accessibleLabel_ = layouts.accessible;
    // The property list is variadic and ends at -1.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessibleLabel_.c_str(), -1);
}

// Brings the selection and the arrival highlight up to date, and fades the highlight out when it
// ends on its own. Selecting an arrived row drops the highlight at once, since the selection
// colour takes its place.
void ThreadRowView::refreshBackground() {
    if (!item_) return;
    auto& state = host_.rowState();
    // Selection is kept by row id and arrival by conversation id, so the two lookups use different
    // keys.
    const bool selected = state.mailboxList().selectedMessageIDs.get().contains(item_->rowID());
    const bool arrived = state.mailboxList().recentlyArrivedThreadIDs.get().contains(item_->id()) && !selected;
    if (selected == drawnSelected_ && arrived == drawnArrived_) return;
    // Has to be worked out before drawnArrived_ is overwritten, as it asks whether the highlight
    // was on screen until now. An unmapped row, or one with animations off, goes straight to level
    // 0.
    const bool fades = drawnArrived_ && !arrived && !selected &&
                       state.mailboxList().fadingArrivedThreadIDs.get().contains(item_->id()) &&
                       ui::animationsEnabled() && get_mapped();
    drawnSelected_ = selected;
    drawnArrived_ = arrived;
    ui::releaseAnimation(arrivalFade_);
    arrivalLevel_ = arrived ? 1 : 0;
    if (fades) {
        // Starts at the full level, so the first frame of the fade looks like the last one before
        // it.
        arrivalLevel_ = 1;
        arrivalFade_ =
            ui::makeTimedAnimation(*this, 1, 0, static_cast<unsigned>(state::MailboxList::kArrivalFade.count()),
                                   ADW_EASE_OUT_CUBIC, [this](double value) {
                                       arrivalLevel_ = value;
                                       queue_draw();
                                   });
        adw_animation_play(arrivalFade_);
    }
    queue_draw();
}

// Answers from the content alone, so a mark counts as shown as soon as its flag is set, even while
// it is still growing in.
bool ThreadRowView::showsMark(Mark mark) const {
    if (!item_) return false;
    const auto& content = host_.rowContent(*item_);
    switch (mark) {
    case Mark::star: return content.starred;
    case Mark::important: return content.important;
    case Mark::attachment: return content.hasAttachments;
    case Mark::unread: return content.unread;
    }
    return false;
}

double ThreadRowView::markLevel(Mark mark) const {
    switch (mark) {
    case Mark::star: return level(starSlot);
    case Mark::important: return level(importantSlot);
    // For the read mark this is how far the change between its two symbols has come, not whether
    // the conversation is unread: one of the two symbols shows in either state.
    case Mark::unread: return marks_[readSlot].progress;
    // The attachment mark has no slot and is not animated, so it is either fully there or absent.
    case Mark::attachment: return showsMark(mark) ? 1 : 0;
    }
    return 0;
}

// Turns progress towards the current value into how visible the mark is. A star just removed with
// progress 0.25 is still at 0.75; one just set with the same progress is at 0.25. When a spring
// overshoots to 1.05, a mark going out gets -0.05, so callers have to cope with values slightly
// outside 0 to 1.
double ThreadRowView::level(MarkSlot slot) const {
    const auto& mark = marks_[slot];
    return mark.value ? mark.progress : 1 - mark.progress;
}

void ThreadRowView::releaseMarkAnimations() {
    for (auto& mark : marks_) {
        ui::releaseAnimation(mark.animation);
        // Progress 1 means settled: the mark stands at its value, whatever point the released
        // animation had reached.
        mark.progress = 1;
    }
}

// Compares the content's flags with those each slot last held and starts an animation for the ones
// that differ. With animate false the new values simply take effect, which is how a newly bound
// conversation shows its marks.
void ThreadRowView::followMarks(bool animate) {
    const auto& content = host_.rowContent(*item_);
    // The order has to match the slot constants: unread at readSlot, then starSlot and
    // importantSlot.
    const std::array<bool, markSlots> values{content.unread, content.starred, content.important};
    for (int slot = 0; slot < markSlots; ++slot) {
        auto& mark = marks_[static_cast<std::size_t>(slot)];
        if (mark.value == values[static_cast<std::size_t>(slot)]) continue;
        mark.value = values[static_cast<std::size_t>(slot)];
        // A change in the middle of an earlier one drops that animation first, or two would write
        // to the same progress.
        ui::releaseAnimation(mark.animation);
        mark.progress = 1;
        if (!animate) continue;
        // Animations off: none; reduced motion: a short linear change; else a spring.
        MarkAnimation how;
        if (ui::animationsEnabled()) {
            if (host_.rowState().mailboxList().reduceMotion.get())
                how = {MarkAnimation::Curve::linear, 0.1};
            else
                how = {MarkAnimation::Curve::spring, 0.32};
        }
        // Recorded even when the choice is not to move.
        lastMarkAnimation_ = how;
        if (how.curve == MarkAnimation::Curve::none) continue;
        // At progress 0 the level still equals the old look: 0 for a mark being set, 1 for one
        // being removed. The first frame therefore does not jump.
        mark.progress = 0;
        auto onValue = [this, slot](double value) {
            marks_[static_cast<std::size_t>(slot)].progress = value;
            queue_draw();
        };
        // Both animations run from 0 to 1 whichever way the mark changes, because level does the
        // reversing. The timed one takes milliseconds, so 0.1 seconds becomes 100.
        mark.animation = how.curve == MarkAnimation::Curve::spring
                             ? ui::makeSpringAnimation(*this, 0, 1, how.seconds, 0.65, onValue)
                             : ui::makeTimedAnimation(*this, 0, 1, static_cast<unsigned>(how.seconds * 1000), ADW_LINEAR,
                                                      onValue);
        // Its last value is 1, at the end.
        adw_animation_play(mark.animation);
    }
}

std::string ThreadRowView::participantsText() const { return item_ ? host_.rowContent(*item_).participants : std::string(); }

// Adds a line centred vertically in the space given. The piece keeps a pointer, so the line has to
// outlive pieces_ or at least stay put until painting is done. An empty line adds no piece, so a
// caller cannot assume that the last piece is its own.
void ThreadRowView::addText(const TextLine& line, double x, double lineY, double lineHeight, const GdkRGBA& color) {
    if (line.empty()) return;
    Piece piece;
    piece.kind = Piece::Kind::text;
    piece.text = &line;
    piece.color = color;
    // Rounded down to a whole pixel to keep the glyphs sharp: a text 17 high in a line of 20
    // starts 1 pixel down, not 1.5.
    const double y = std::floor(lineY + (lineHeight - line.height()) / 2);
    graphene_rect_init(&piece.box, static_cast<float>(x), static_cast<float>(y), static_cast<float>(line.width()),
                       static_cast<float>(line.height()));
    pieces_.push_back(piece);
}

// Adds a mark at a given level of visibility. The box is always the full 12 pixels; the shrinking
// happens when the piece is painted, around the box's centre.
void ThreadRowView::addIcon(ThreadRowStyle::Icon icon, double x, double lineY, double lineHeight, const GdkRGBA& color,
                            double level) {
    if (level <= 0) return;
    Piece piece;
    piece.kind = Piece::Kind::texture;
    // Coming in: from 0.3 of its size, fading in; going out the same way back.
    piece.opacity = static_cast<float>(std::min(level, 1.0));
    // Not capped at 1, unlike the opacity, so the overshoot of a spring shows as a slight
    // swelling: level 1.1 gives a scale of 1.07, level 0.5 gives 0.65.
    piece.scale = static_cast<float>(0.3 + 0.7 * level);
    piece.texture = host_.rowStyle().iconTexture(icon, color);
    // The theme may lack the icon, and such a mark is left out while its room stays reserved.
    if (!piece.texture) return;
    graphene_rect_init(&piece.box, static_cast<float>(x), static_cast<float>(std::floor(lineY + (lineHeight - kMarkSize) / 2)),
                       kMarkSize, kMarkSize);
    pieces_.push_back(piece);
}

// Where everything goes at this size. The texts are the item's, shaped once and only
// fitted again here when the room they get changes.
void ThreadRowView::place(int width, int height) {
    using Font = ThreadRowStyle::Font;
    using Icon = ThreadRowStyle::Icon;
    // The old pieces go first: their pointers may lead to lines that have since been trimmed or
    // shaped again.
    pieces_.clear();
    // The hit boxes are cleared as well, so a count or trailing text from the former layout does
    // not go on answering the pointer.
    readMarkBox_ = {};
    trailingBox_ = {};
    countBox_ = {};
    if (!item_) return;
    auto& style = host_.rowStyle();
    const auto& metrics = style.metrics();
    const auto& colors = style.colors();
    const auto& content = host_.rowContent(*item_);
    auto& layouts = host_.rowLayouts(*item_);
    // styleChanged compares against this to tell whether the row's size may be out of date.
    drawnGeneration_ = style.generation();
    const auto fill = [&](double x, double y, double w, double h, float radius, const GdkRGBA& color,
                          Piece::Kind kind = Piece::Kind::fill) {
        Piece piece;
        piece.kind = kind;
        piece.radius = radius;
        piece.color = color;
        graphene_rect_init(&piece.box, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                           static_cast<float>(h));
        pieces_.push_back(piece);
    };

    // Background: the list's own while swiped aside (the buttons are beneath), then the
    // selection in the account's colour or the arrival highlight.
    if (swipeOffset_ != 0) fill(0, 0, width, height, 0, colors.viewBackground);
    if (drawnSelected_) {
        const auto& account = style.accountColor(content.colorName);
        fill(0, 0, width, height, kCornerRadius, withAlpha(account, 0.18f));
        fill(0, 0, width, height, kCornerRadius, withAlpha(account, 0.35f), Piece::Kind::outline);
    } else if (arrivalLevel_ > 0) {
        // The highlight is at most 0.12 opaque and follows the fade, so halfway through it is at
        // 0.06.
        fill(0, 0, width, height, kCornerRadius,
             withAlpha(colors.accentBackground, 0.12f * static_cast<float>(arrivalLevel_)));
    }

    // The senders' avatars, the first one at the bottom of the stack, each ringed in
    // the list's background so that overlapping circles stay apart.
    const auto stack = avatarStack(content.avatars.size(), kAvatarSize);
    // Whole pixels, so that the texture made for this size is painted without being resampled.
    const double diameter = std::round(stack.diameter);
    for (std::size_t i = 0; i < content.avatars.size(); ++i) {
        const auto& sender = content.avatars[i];
        Piece avatar;
        avatar.kind = Piece::Kind::avatar;
        // Stays null when the host has no pictures or has none for this address, and the initials
        // are drawn instead. Both variants get the same diameter and ring, so a picture arriving
        // later does not shift the stack.
        GdkTexture* picture = nullptr;
        if (auto* pictures = host_.rowPictures())
            picture = pictures->pictureFor(sender.email, diameter, std::max(1, get_scale_factor()), kAvatarBorder,
                                           colors.viewBackground);
        avatar.texture = picture ? picture
                                 : style.avatarTexture(sender.initials, style.accountColor(sender.colorName), diameter,
                                                       kAvatarBorder, colors.viewBackground);
        // Offsets are rounded down to whole pixels: with a step of 4.5 the second circle starts at
        // 9 + 4 = 13, the third at 9 + 9 = 18.
        graphene_rect_init(&avatar.box, static_cast<float>(kPaddingX + std::floor(double(i) * stack.step)), kPaddingY,
                           static_cast<float>(diameter), static_cast<float>(diameter));
        pieces_.push_back(avatar);
    }

    // The text column lies between these two edges. At a width of 372 it runs from 63 to 363 and
    // is 300 wide; at the minimum width of 168 it is 96 wide.
    const double left = kPaddingX + kAvatarColumn + kColumnGap;
    const double right = width - kPaddingX;
    // At least 1, so a row that has no real width yet does not pass zero or a negative width to
    // the text fitting.
    const int column = std::max(1, static_cast<int>(right - left));
    const auto dim = withAlpha(colors.foreground, 0.55f);
    double y = kPaddingY;

    // Header: read mark, participants, count, then the date (or countdown, or snooze
    // return) at the end.
    const int header = metrics.headerHeight;
    // The account's colour is used just when rows name their account; the badge below has the same
    // colour and ties the two together.
    const auto& unreadColor = content.accountName ? style.accountColor(content.colorName) : colors.accent;
    const auto readColor = withAlpha(colors.foreground, 0.35f);
    // While it changes, the old symbol gives way to the new one in the same place.
    const double readProgress = marks_[readSlot].progress;
    if (readProgress < 1)
        addIcon(content.unread ? Icon::read : Icon::unread, left, y, header, content.unread ? readColor : unreadColor,
                1 - readProgress);
    // Drawn at progress 1 when nothing moves, which is the usual case; the outgoing symbol above
    // is then skipped.
    addIcon(content.unread ? Icon::unread : Icon::read, left, y, header, content.unread ? unreadColor : readColor,
            readProgress);
    // As high as the header and not just the icon, which gives the pointer more to hit.
    graphene_rect_init(&readMarkBox_, static_cast<float>(left), static_cast<float>(y), kMarkSize,
                       static_cast<float>(header));
    double trailingWidth = 0;
    auto* trailingText = trailingLine();
    if (trailingText) {
        // The trailing text is measured before the participants, because they get what it leaves
        // over.
        trailingText->fit(column);
        trailingWidth = trailingText->width();
    }
    // The clock symbol and its gap, 12 + 3 = 15 pixels, count as part of the trailing text, so the
    // box for the tooltip covers the symbol too.
    if (trailingKind_ == Trailing::snooze) trailingWidth += kMarkSize + kSnoozeIconGap;
    const TextLine* count = content.countText ? &style.shared(Font::captionSemibold, *content.countText) : nullptr;
    const double countWidth = count ? count->width() + 2 * kCapsulePaddingX : 0;
    // The number of 6-pixel gaps to set aside. In a column of 300 with a date 50 wide and no
    // count, the participants get 300 - 12 - 50 - 18 = 220. With a count text 10 wide its capsule
    // is 22, and they get 300 - 12 - 22 - 50 - 24 = 192.
    const int gaps = count ? 4 : 3;
    const int participantsRoom =
        std::max(1, static_cast<int>(column - kMarkSize - countWidth - trailingWidth - gaps * kHeaderSpacing));
    if (layouts.participants.empty())
        layouts.participants.set(style.context(), content.participants,
                                 style.font(content.unread ? Font::bodySemibold : Font::body), nullptr, participantsRoom);
    layouts.participants.fit(participantsRoom);
    double x = left + kMarkSize + kHeaderSpacing;
    addText(layouts.participants, x, y, header, colors.foreground);
    // Advances by the fitted width and not by the room offered, so the count sits right after a
    // short name.
    x += layouts.participants.width() + kHeaderSpacing;
    if (count) {
        // For a count 14 high the capsule is 18 high and its radius 9, which makes the ends half
        // circles.
        const double capsuleHeight = count->height() + 2 * kCapsulePaddingY;
        const double capsuleY = std::floor(y + (header - capsuleHeight) / 2);
        fill(x, capsuleY, countWidth, capsuleHeight, static_cast<float>(capsuleHeight / 2),
             withAlpha(colors.foreground, 0.08f * 0.7f));
        graphene_rect_init(&countBox_, static_cast<float>(x), static_cast<float>(capsuleY), static_cast<float>(countWidth),
                           static_cast<float>(capsuleHeight));
        addText(*count, x + kCapsulePaddingX, y, header, withAlpha(colors.foreground, 0.7f));
    }
    if (trailingText) {
        // Right-aligned: texts of different widths end at the same x.
        double trailingX = right - trailingWidth;
        graphene_rect_init(&trailingBox_, static_cast<float>(trailingX), static_cast<float>(y),
                           static_cast<float>(trailingWidth), static_cast<float>(header));
        switch (trailingKind_) {
        case Trailing::countdown:
            addText(*trailingText, trailingX, y, header, colors.accent);
            break;
        case Trailing::snooze:
            addIcon(Icon::snooze, trailingX, y, header, colors.orange);
            trailingX += kMarkSize + kSnoozeIconGap;
            addText(*trailingText, trailingX, y, header, colors.orange);
            break;
        case Trailing::date:
            // The date takes the accent colour while unread, even where the unread mark uses the
            // account's colour.
            addText(*trailingText, trailingX, y, header, content.unread ? colors.accent : dim);
            break;
        }
    }
    y += header + kLineSpacing;

    // Subject with its marks right after it.
    const int subjectLine = metrics.subjectHeight;
    // A star or shield coming or going takes its room in step, so the line moves with it.
    const double starLevel = std::max(0.0, level(starSlot));
    // Held at 0 or more because a mark springing out can fall slightly below it; the subject would
    // otherwise gain room it does not have.
    const double importantLevel = std::max(0.0, level(importantSlot));
    const double markRoom = kMarkSize + kHeaderSpacing;
    // Each mark takes 12 + 6 = 18 pixels in proportion to its level. In a column of 300, with a
    // star half way in and an attachment, the subject gets 300 - 1.5 * 18 = 273.
    const int subjectRoom = std::max(
        1, static_cast<int>(column - (std::min(starLevel, 1.0) + std::min(importantLevel, 1.0) + int(content.hasAttachments)) *
                                         markRoom));
    if (layouts.subject.empty())
        layouts.subject.set(style.context(), content.subject, style.font(content.unread ? Font::bodyMedium : Font::body),
                            nullptr, subjectRoom);
    layouts.subject.fit(subjectRoom);
    addText(layouts.subject, left, y, subjectLine, colors.foreground);
    x = left + layouts.subject.width() + kHeaderSpacing;
    if (starLevel > 0) {
        addIcon(Icon::star, x, y, subjectLine, colors.star, starLevel);
        // Capped at 1 exactly as in subjectRoom. If the two differed, the marks could run past the
        // column during an overshoot.
        x += std::min(starLevel, 1.0) * markRoom;
    }
    if (importantLevel > 0) {
        addIcon(Icon::important, x, y, subjectLine, colors.orange, importantLevel);
        x += std::min(importantLevel, 1.0) * markRoom;
    }
    if (content.hasAttachments) addIcon(Icon::attachment, x, y, subjectLine, dim);
    y += subjectLine + kLineSpacing;

    // The snippet wrapped in the whole width, two lines at most; both are reserved.
    if (layouts.snippet.empty())
        layouts.snippet.set(style.context(), content.snippet, style.font(Font::subheadline), nullptr, column,
                            TextWrap{ThreadRowStyle::snippetLines, ThreadRowStyle::snippetLineSpacing});
    layouts.snippet.fit(column);
    // Passing the text's own height turns the centring off, so a snippet of one line sits at the
    // top of the reserved space.
    addText(layouts.snippet, left, y, layouts.snippet.height(), dim);
    // Moves on by the reserved height and not the used one, which keeps the label line at the same
    // place in each row.
    y += metrics.snippetHeight + kLineSpacing;

    // Account badge on its capsule, then the label chips, one per label: those past
    // the column's end are cut off there, so the row keeps its one height.
    const int labelLine = metrics.labelLineHeight;
    x = left;
    if (content.accountName) {
        auto& badge = style.shared(Font::captionSemibold, *content.accountName);
        // The shared line is refitted by whichever row is being laid out. That works because a row
        // paints right after its own place, before another row can fit the line to a different
        // width.
        badge.fit(std::max(1, column - 2 * kCapsulePaddingX));
        const auto& color = style.accountColor(content.colorName);
        const double badgeWidth = badge.width() + 2 * kCapsulePaddingX;
        const double badgeHeight = badge.height() + 2 * kCapsulePaddingY;
        fill(x, std::floor(y + (labelLine - badgeHeight) / 2), badgeWidth, badgeHeight,
             static_cast<float>(badgeHeight / 2), withAlpha(color, 0.2f));
        addText(badge, x + kCapsulePaddingX, y, labelLine, color);
        x += badgeWidth + kLabelSpacing;
    }
    // The label's own colours when it has them (and they are shown), else a faint
    // capsule in the text colour, as in the reading pane.
    const auto rgba = [](const std::array<double, 3>& c) {
        return GdkRGBA{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1};
    };
    // The rest of the label line up to the column's right edge, used for a chip that does not fit
    // whole.
    graphene_rect_t chipClip;
    graphene_rect_init(&chipClip, static_cast<float>(left), static_cast<float>(y), static_cast<float>(right - left),
                       static_cast<float>(labelLine));
    for (const auto& item : content.chips) {
        // A chip that would start beyond the edge would be invisible, and so would those after it.
        if (x >= right) break;
        auto& chip = style.shared(Font::caption, item.name);
        chip.fit(metrics.chipMaxWidth);
        const double chipWidth = chip.width() + 2 * kCapsulePaddingX;
        const double chipY = std::floor(y + (labelLine - chip.height()) / 2);
        // With the edge at 363, a chip starting at 340 and 40 wide would end at 380, so it is cut.
        const bool cut = x + chipWidth > right;
        fill(x, chipY, chipWidth, chip.height(), chip.height() / 2.0f,
             item.background ? rgba(*item.background) : withAlpha(colors.foreground, 0.08f));
        // fill adds exactly one piece, so the last one is this chip's capsule.
        if (cut) pieces_.back().clip = chipClip;
        addText(chip, x + kCapsulePaddingX, y, labelLine, item.text ? rgba(*item.text) : colors.foreground);
        // An empty name adds no text piece. The pointer is compared so that the clip is set on
        // this chip's text and not on whatever happens to be last.
        if (cut && !pieces_.empty() && pieces_.back().text == &chip) pieces_.back().clip = chipClip;
        x += chipWidth + kLabelSpacing;
    }

    // Right-to-left: the same row seen in a mirror; each text keeps its own direction.
    if (get_direction() == Gtk::TextDirection::RTL) {
        // Reflects a box across the row's middle: in a row 372 wide, a box at 63 that is 100 wide
        // moves to 372 - 63 - 100 = 209.
        const auto mirror = [width](graphene_rect_t& box) { box.origin.x = width - box.origin.x - box.size.width; };
        for (auto& piece : pieces_) {
            mirror(piece.box);
            // The clip has to move along with its piece, or a cut chip would be clipped at its
            // place before mirroring and vanish.
            if (piece.clip) mirror(*piece.clip);
        }
        mirror(readMarkBox_);
        mirror(trailingBox_);
    }
}

// Lays the row out anew for each paint and then paints the pieces in order, so what was added
// first lies at the bottom. The saves and pushes on the snapshot form a stack: whatever is opened
// here has to be closed in the reverse order, under the same conditions.
void ThreadRowView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshotRef) {
    if (!item_) return;
    ensureStyle();
    place(get_width(), get_height());
    auto* snapshot = snapshotRef->gobj();
    const auto motion = drawnMotion();
    const bool moving = motion.offset != 0 || motion.opacity < 1;
    if (moving) {
        gtk_snapshot_save(snapshot);
        // Pushed just when needed, since an opacity group costs an extra drawing pass. The pop at
        // the end tests the same value.
        if (motion.opacity < 1) gtk_snapshot_push_opacity(snapshot, std::max(0.0, motion.opacity));
        const graphene_point_t shift = GRAPHENE_POINT_INIT(0, static_cast<float>(motion.offset));
        gtk_snapshot_translate(snapshot, &shift);
    }
    const bool swiped = swipeOffset_ != 0;
    if (swiped) {
        // Painted before the shift below, so the buttons stay still while the row's content slides
        // off them.
        drawSwipeButtons(snapshot);
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        // The clip is set before the shift and is therefore in the row's own coordinates: content
        // pushed aside is cut at the row's edges.
        gtk_snapshot_push_clip(snapshot, &bounds);
        gtk_snapshot_save(snapshot);
        const graphene_point_t shift = GRAPHENE_POINT_INIT(static_cast<float>(swipeOffset_), 0);
        gtk_snapshot_translate(snapshot, &shift);
    }
    for (const auto& piece : pieces_) {
        if (piece.clip) gtk_snapshot_push_clip(snapshot, &*piece.clip);
        switch (piece.kind) {
        case Piece::Kind::text: {
            gtk_snapshot_save(snapshot);
            // A layout is painted with its corner at the origin, so the origin is moved to the
            // piece first.
            gtk_snapshot_translate(snapshot, &piece.box.origin);
            gtk_snapshot_append_layout(snapshot, piece.text->layout(), &piece.color);
            gtk_snapshot_restore(snapshot);
            break;
        }
        case Piece::Kind::texture:
            if (piece.opacity < 1 || piece.scale != 1) {
                gtk_snapshot_save(snapshot);
                gtk_snapshot_push_opacity(snapshot, std::clamp(piece.opacity, 0.0f, 1.0f));
                graphene_point_t centre;
                graphene_rect_get_center(&piece.box, &centre);
                // Scaling works from the origin. Moving the origin to the icon's centre and
                // drawing the box around it makes the mark grow from its middle and not from its
                // corner.
                gtk_snapshot_translate(snapshot, &centre);
                gtk_snapshot_scale(snapshot, piece.scale, piece.scale);
                const graphene_rect_t box = GRAPHENE_RECT_INIT(-piece.box.size.width / 2, -piece.box.size.height / 2,
                                                               piece.box.size.width, piece.box.size.height);
                gtk_snapshot_append_texture(snapshot, piece.texture, &box);
                gtk_snapshot_pop(snapshot);
                gtk_snapshot_restore(snapshot);
                break;
            }
            gtk_snapshot_append_texture(snapshot, piece.texture, &piece.box);
            break;
        case Piece::Kind::avatar:
            gtk_snapshot_append_texture(snapshot, piece.texture, &piece.box);
            break;
        case Piece::Kind::fill: {
            // Square fills skip the rounded clip, which is the dearer way to paint a rectangle.
            if (piece.radius <= 0) {
                gtk_snapshot_append_color(snapshot, &piece.color, &piece.box);
                break;
            }
            GskRoundedRect rounded;
            gsk_rounded_rect_init_from_rect(&rounded, &piece.box, piece.radius);
            gtk_snapshot_push_rounded_clip(snapshot, &rounded);
            gtk_snapshot_append_color(snapshot, &piece.color, &piece.box);
            gtk_snapshot_pop(snapshot);
            break;
        }
        case Piece::Kind::outline: {
            GskRoundedRect rounded;
            gsk_rounded_rect_init_from_rect(&rounded, &piece.box, piece.radius);
            const float widths[4] = {1, 1, 1, 1};
            const GdkRGBA colors[4] = {piece.color, piece.color, piece.color, piece.color};
            gtk_snapshot_append_border(snapshot, &rounded, widths, colors);
            break;
        }
        }
        // Closes the clip opened at the top of the loop; the cases leave the switch with break and
        // not with return so that this is reached.
        if (piece.clip) gtk_snapshot_pop(snapshot);
    }
    // Undoes the swipe first and the list's motion after it, the reverse of how they were opened.
    if (swiped) {
        gtk_snapshot_restore(snapshot);
        gtk_snapshot_pop(snapshot);
    }
    if (moving) {
        if (motion.opacity < 1) gtk_snapshot_pop(snapshot);
        gtk_snapshot_restore(snapshot);
    }
}

ThreadRowView::DrawnMotion ThreadRowView::drawnMotion() const {
    if (!item_) return {};
    const double progress = std::clamp(host_.changeProgress(), 0.0, 1.0);
    if (progress >= 1) return {};
    const auto& motion = item_->motion();
    // A spring may overshoot a little; the offset follows it, the opacity stays in range.
    return {motion.startOffset * (1 - host_.changeProgress()), motion.entering ? progress : 1.0};
}

// Reports the texts as painting would place them, by running the same layout. The positions are
// within the row and leave out the shift of a swipe or of the list's motion. Like painting, it
// replaces pieces_.
std::vector<ThreadRowView::DrawnText> ThreadRowView::drawnTexts() {
    ensureStyle();
    place(get_width(), get_height());
    std::vector<DrawnText> texts;
    for (const auto& piece : pieces_) {
        if (piece.kind != Piece::Kind::text) continue;
        texts.push_back({std::string(piece.text->text()), piece.box.origin.x, piece.box.origin.y, piece.box.size.width,
                         piece.box.size.height, piece.text->isCut(), piece.clip.has_value()});
    }
    return texts;
}

std::vector<graphene_rect_t> ThreadRowView::drawnAvatars() {
    ensureStyle();
    place(get_width(), get_height());
    std::vector<graphene_rect_t> boxes;
    for (const auto& piece : pieces_) {
        if (piece.kind == Piece::Kind::avatar) boxes.push_back(piece.box);
    }
    return boxes;
}

// Counts icon pieces, so while the read mark changes both its old and its new symbol can be
// counted.
std::size_t ThreadRowView::drawnIcons() {
    ensureStyle();
    place(get_width(), get_height());
    return static_cast<std::size_t>(
        std::count_if(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return piece.kind == Piece::Kind::texture; }));
}

// Relies on the hit boxes of the latest layout, so a row that has not been laid out yet has
// nothing to say.
std::optional<std::string> ThreadRowView::tooltipAt(double x, double y) const {
    if (!item_) return std::nullopt;
    switch (regionAt(x, y)) {
    case Region::readMark: return std::string(host_.rowContent(*item_).unread ? "Unread" : "Read");
    case Region::trailing:
        // A plain date has no explanation to give; the countdown and the snooze return do.
        if (trailingTooltip_.empty()) return std::nullopt;
        return trailingTooltip_;
    case Region::count: {
        // The list counts the conversation's messages in the mailbox shown; the
        // reading pane counts the whole conversation.
        const auto& text = host_.rowContent(*item_).countText;
        if (!text) return std::nullopt;
        return *text + " messages in " + host_.rowState().mailboxList().mailboxTitle();
    }
    case Region::none: break;
    }
    return std::nullopt;
}

// Coordinates are the widget's own, the same as those of the boxes.
ThreadRowView::Region ThreadRowView::regionAt(double x, double y) const {
    const graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    if (graphene_rect_contains_point(&readMarkBox_, &point)) return Region::readMark;
    if (graphene_rect_contains_point(&trailingBox_, &point)) return Region::trailing;
    if (graphene_rect_contains_point(&countBox_, &point)) return Region::count;
    return Region::none;
}

// The static makes sure that the type is registered once, since GLib refuses a second registration
// under the same name. Its values are null-terminated strings: copying a value duplicates the
// string and releasing it frees that copy.
GType conversationDragValueType() {
    static const GType type = g_boxed_type_register_static(
        "NalvoConversationDragPayload", [](gpointer text) -> gpointer { return g_strdup(static_cast<const char*>(text)); },
        g_free);
    return type;
}

// Makes the row a drag source that offers the conversation in two forms, and gives the drag its
// preview. An unbound row returns no content, which keeps the drag from starting.
void ThreadRowView::setupDrag() {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
            if (!item_) return {};
            // Whether the row is drawn selected is passed along with the selection, so that
            // dragging a selected row can stand for the whole selection and another row for itself
            // alone.
            const auto payload = dragPayloadForRow(item_->rowID(), drawnSelected_,
                                                   host_.rowState().mailboxList().selectedMessageIDs.get());
            const auto data = payload.encode();
            // As a value as well: a drop in this process reads it directly, with no pipe
            // between the two ends.
            Glib::ValueBase value;
            value.init(conversationDragValueType());
            // The value takes over the duplicated string and frees it through the boxed type, so
            // it must not be freed here.
            g_value_take_boxed(value.gobj(), g_strdup(data.c_str()));
            // Joins both forms into one provider: the bytes under the payload's MIME type and the
            // boxed value. The receiving side picks the one it understands.
            return Gdk::ContentProvider::create(
                std::vector{Gdk::ContentProvider::create(std::string(ConversationDragPayload::mimeType),
                                                         Glib::Bytes::create(data.data(), data.size())),
                            Gdk::ContentProvider::create(value)});
        },
        false);
    source->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>& drag) {
        if (!item_) return;
        // The same rule as for the payload: the badge counts the selection if this row is part of
        // it, else just this row.
        const std::size_t count = drawnSelected_ ? host_.rowState().mailboxList().selectedMessageIDs.get().size() : 1;
        if (auto* icon = Gtk::DragIcon::get_for_drag(drag)) icon->set_child(*dragPreview(item_->thread().messages.front().subject, count));
    });
    add_controller(source);
}

// Horizontal scrolls (touchpads, tilting wheels) and touch drags swipe a row; a
// mouse drag stays a drag and drop. Let go past half of an edge's buttons, the row
// stays aside with them shown; past the full-swipe point the first one runs.
void ThreadRowView::setupSwipe() {
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::HORIZONTAL);
    scroll->signal_scroll().connect(
        [this](double dx, double) {
            if (dx == 0 || !item_) return false;
            // One scroll unit moves the row 10 pixels, against the scroll's direction: a dx of 1.5
            // takes the offset from 0 to -15, towards the trailing buttons.
            swipeMoved(swipeOffset_ - dx * 10);
            // Each scroll event restarts the wait. After 250 ms without one the swipe settles,
            // which also serves devices that report no end of scrolling. The timeout returns false
            // so that it runs once.
            swipePause_.disconnect();
            swipePause_ = Glib::signal_timeout().connect(
                [this] {
                    swipeEnded();
                    return false;
                },
                250);
            return true;
        },
        false);
    scroll->signal_scroll_end().connect([this] {
        // The end has been reported, so the timer must not settle the row a second time.
        swipePause_.disconnect();
        swipeEnded();
    });
    add_controller(scroll);

    auto touch = Gtk::GestureDrag::create();
    touch->set_touch_only(true);
    // A drag goes on from where the row stands: with buttons shown at 80, moving 30 to the left
    // gives 50 instead of jumping to -30.
    touch->signal_drag_begin().connect([this](double, double) { touchStart_ = swipeOffset_; });
    touch->signal_drag_update().connect([this](double dx, double) { swipeMoved(touchStart_ + dx); });
    touch->signal_drag_end().connect([this](double, double) { swipeEnded(); });
    add_controller(touch);

    // While the buttons show, a press runs the one under it or closes the row, and
    // the list does not select it.
    auto buttons = Gtk::GestureClick::create();
    buttons->set_button(1);
    // In the capture phase the press gets here before the handlers that select or activate on the
    // way back up.
    buttons->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    buttons->signal_pressed().connect([this, gesture = buttons.get()](int, double x, double) {
        // A row that is not swiped leaves the press unclaimed, so ordinary clicks work as usual.
        if (swipeOffset_ == 0 || !item_) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        // Actions, boxes and the thread are all fetched before closeSwipe, which sets the offset
        // to 0; after that swipedActions would return nothing. The thread is a copy, so the
        // command does not depend on the row keeping its item.
        const auto actions = swipedActions();
        const auto boxes = swipeButtonBoxes(swipeOffset_, get_width(), actions.size());
        const auto thread = item_->thread();
        closeSwipe();
        for (const auto& box : boxes) {
            if (x >= box.x && x < box.x + box.width) {
                host_.runSwipe(thread, actions[box.index].command);
                return;
            }
        }
    });
    add_controller(buttons);
}

// The sign of the offset picks the edge: positive means the row has moved right and shows the
// leading actions, negative the trailing ones. At 0 there are none.
std::vector<SwipeAction> ThreadRowView::swipedActions() const {
    if (!item_ || swipeOffset_ == 0) return {};
    auto edges = swipeActions(item_->thread(), host_.rowState().mailboxList().mailboxSelection.get().systemLabelId());
    return swipeOffset_ > 0 ? edges.leading : edges.trailing;
}

void ThreadRowView::swipeMoved(double offset) {
    if (!item_) return;
    const auto edges =
        swipeActions(item_->thread(), host_.rowState().mailboxList().mailboxSelection.get().systemLabelId());
    // An edge without buttons does not move.
    if ((offset > 0 && edges.leading.empty()) || (offset < 0 && edges.trailing.empty())) offset = 0;
    const double width = std::max(1, get_width());
    // The row can go at most its own width to either side; the width is taken as 1 or more so that
    // the range stays valid before the first allocation.
    swipeOffset_ = std::clamp(offset, -width, width);
    queue_draw();
}

// Decides what a finished swipe does. It may be reached more than once for one gesture; once the
// row is closed the offset is 0 and further calls do nothing.
void ThreadRowView::swipeEnded() {
    if (swipeOffset_ == 0 || !item_) return;
    // The side and the number of buttons are read now, because closeSwipe wipes out the offset
    // they come from.
    const bool leading = swipeOffset_ > 0;
    const auto count = swipedActions().size();
    switch (swipeSettle(swipeOffset_, get_width(), count)) {
    case SwipeSettle::full:
        // Closed before the command runs, since that may move the conversation out of the list and
        // hand this row to another.
        closeSwipe();
        performFullSwipe(leading);
        break;
    case SwipeSettle::revealed:
        swipeOffset_ = revealedSwipeOffset(count, leading);
        queue_draw();
        break;
    case SwipeSettle::closed: closeSwipe(); break;
    }
}

void ThreadRowView::closeSwipe() {
    // Cancelled even when the offset is already 0, so a pending timer cannot settle a row that has
    // been closed or given to another conversation.
    swipePause_.disconnect();
    if (swipeOffset_ == 0) return;
    swipeOffset_ = 0;
    queue_draw();
}

// Uses the same boxes and actions as painting and the press handler, so the three agree on where a
// button is.
std::vector<ThreadRowView::DrawnSwipeButton> ThreadRowView::drawnSwipeButtons() const {
    std::vector<DrawnSwipeButton> drawn;
    const auto actions = swipedActions();
    for (const auto& box : swipeButtonBoxes(swipeOffset_, get_width(), actions.size()))
        drawn.push_back({actions[box.index].title, box.x, box.width});
    return drawn;
}

// Paints the buttons uncovered by the swipe. The caller does this before shifting the content, so
// these coordinates are the row's own.
void ThreadRowView::drawSwipeButtons(GtkSnapshot* snapshot) {
    const auto actions = swipedActions();
    const auto& colors = host_.rowStyle().colors();
    const float height = static_cast<float>(get_height());
    const GdkRGBA white{1, 1, 1, 1};
    for (const auto& box : swipeButtonBoxes(swipeOffset_, get_width(), actions.size())) {
        const auto& action = actions[box.index];
        GdkRGBA fill = colors.accentBackground;
        switch (action.tint) {
        case SwipeTint::blue: fill = colors.accentBackground; break;
        // Fixed deep tints: the style's own orange and green are pale in the dark
        // style, too light under white text.
        case SwipeTint::green: fill = GdkRGBA{0.15f, 0.635f, 0.412f, 1}; break;
        case SwipeTint::orange: fill = GdkRGBA{0.776f, 0.275f, 0, 1}; break;
        case SwipeTint::destructive: fill = colors.destructiveBackground; break;
        }
        const graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(box.x), 0, static_cast<float>(box.width), height);
        gtk_snapshot_append_color(snapshot, &fill, &area);
        // Symbol above the title, centred; nothing while too narrow to read.
        if (box.width < 40) continue;
        // Keeps a title wider than its button from running into the neighbouring one.
        gtk_snapshot_push_clip(snapshot, &area);
        auto* theme = gtk_icon_theme_get_for_display(get_display()->gobj());
        const auto iconName = ui::symbolicIconName(action.symbol);
        GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(theme, iconName.c_str(), nullptr, 20, get_scale_factor(),
                                                            GTK_TEXT_DIR_NONE, GTK_ICON_LOOKUP_FORCE_SYMBOLIC);
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(gobj()), action.title.c_str());
        int textWidth = 0, textHeight = 0;
        pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
        // Centres the block of a 20-pixel symbol, a gap of 4 and the title. In a row 100 high with
        // a title 16 high it starts at (100 - 20 - 4 - 16) / 2 = 30, and the title begins 24
        // further down, at 54.
        const float top = (height - 20 - 4 - static_cast<float>(textHeight)) / 2;
        const float centre = static_cast<float>(box.x + box.width / 2);
        if (icon) {
            gtk_snapshot_save(snapshot);
            const graphene_point_t at = GRAPHENE_POINT_INIT(centre - 10, top);
            gtk_snapshot_translate(snapshot, &at);
            gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon), GDK_SNAPSHOT(snapshot), 20, 20, &white, 1);
            gtk_snapshot_restore(snapshot);
            // The lookup hands over a reference of its own, and so does creating the layout below;
            // both are given back here, once per button and frame.
            g_object_unref(icon);
        }
        gtk_snapshot_save(snapshot);
        const graphene_point_t textAt = GRAPHENE_POINT_INIT(centre - static_cast<float>(textWidth) / 2, top + 24);
        gtk_snapshot_translate(snapshot, &textAt);
        gtk_snapshot_append_layout(snapshot, layout, &white);
        gtk_snapshot_restore(snapshot);
        g_object_unref(layout);
        gtk_snapshot_pop(snapshot);
    }
}

// Runs the first action of the given edge and tells whether there was one. The edge is a parameter
// because the offset is already back at 0 when swipeEnded calls this.
bool ThreadRowView::performFullSwipe(bool leadingEdge) {
    if (!item_) return false;
    const auto edges =
        swipeActions(item_->thread(), host_.rowState().mailboxList().mailboxSelection.get().systemLabelId());
    const auto& actions = leadingEdge ? edges.leading : edges.trailing;
    if (actions.empty()) return false;
    host_.runSwipe(item_->thread(), actions.front().command);
    return true;
}

}  // namespace nalvo::list
