#pragma once

#include "ui/list/ThreadListItem.h"
#include "ui/list/ThreadRowStyle.h"
#include "viewrules/list/SwipeActions.h"

#include <adwaita.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {
class AppState;
}
namespace nalvo::ui {
class SenderPictureTextures;
}

namespace nalvo::list {

// The type of the value a conversation drag also carries (a boxed copy of its
// encoded payload), so a drop in this process reads it without a stream, and no
// drop target for plain text takes it for one of its own.
GType conversationDragValueType();

}  // namespace nalvo::list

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
    // Fonts, colours and shaped texts shared by the list's rows.
    virtual ThreadRowStyle& rowStyle() = 0;
    // The item's shaped texts for the current style.
    virtual ThreadListItem::Layouts& rowLayouts(ThreadListItem& item) = 0;
    // How far the list's change animation has come: 0 at its start, 1 when none runs.
    virtual double changeProgress() const = 0;
    // Sender pictures for the avatars; none: initials only.
    virtual ui::SenderPictureTextures* rowPictures() { return nullptr; }
};

// One conversation row: avatar, participants, count, date or countdown, subject with
// marks, snippet, account badge and label chips.
//
// Rows are recycled while scrolling and bound many times a frame, so a row is a single
// widget of a fixed height that draws itself: no child widgets to style, measure and
// allocate, and the shaped texts of a conversation stay with its item, so binding the
// same conversation again shapes nothing.
class ThreadRowView : public Glib::ExtraClassInit, public Gtk::Widget {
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
    // The strength of the arrival highlight as drawn: 1 while it lasts, falling to 0
    // as it fades.
    double arrivalHighlight() const { return arrivalLevel_; }
    // A full swipe towards one edge: runs that edge's first action. True if it had one.
    bool performFullSwipe(bool leadingEdge);
    // How far the row is swiped aside (positive: the leading edge's buttons show); 0
    // when closed. A swipe let go past half of its buttons keeps them shown.
    double swipeOffset() const { return swipeOffset_; }
    // Where the list's change animation draws the row now: a vertical offset from its
    // place and an opacity (0 and 1 at rest).
    struct DrawnMotion {
        double offset = 0;
        double opacity = 1;
    };
    DrawnMotion drawnMotion() const;
    // The swipe buttons as drawn: title and box in row coordinates.
    struct DrawnSwipeButton {
        std::string title;
        double x = 0, width = 0;
    };
    std::vector<DrawnSwipeButton> drawnSwipeButtons() const;

    // What the row shows, for tests and assistive technologies.
    enum class Mark { star, important, attachment, unread };
    bool showsMark(Mark mark) const;
    // How far a mark has come in since its last change (0 gone, 1 there; a spring may
    // pass 1 a little); for the read mark, the new symbol's.
    double markLevel(Mark mark) const;
    // How the last change of a mark moved: not at all (animations off), linear over
    // `seconds` (reduced motion), or on a spring of response `seconds`.
    struct MarkAnimation {
        enum class Curve { none, linear, spring } curve = Curve::none;
        double seconds = 0;
        friend bool operator==(const MarkAnimation&, const MarkAnimation&) = default;
    };
    MarkAnimation lastMarkAnimation() const { return lastMarkAnimation_; }
    std::string participantsText() const;
    std::string trailingText() const { return trailing_; }
    const std::string& accessibleLabel() const { return accessibleLabel_; }
    struct DrawnText {
        std::string text;
        double x = 0, y = 0, width = 0, height = 0;
        bool cut = false;      // ellipsized
        bool clipped = false;  // cut off at the row's edge
    };
    // The texts as drawn at the current size, left to right and top to bottom.
    std::vector<DrawnText> drawnTexts();
    // The avatar circles as drawn, bottom of the stack first.
    std::vector<graphene_rect_t> drawnAvatars();
    // How many mark icons (read state, star, importance, attachment, snooze) are drawn.
    std::size_t drawnIcons();
    // The help text the pointer gets at a point of the row: "Read" or "Unread" on the
    // mark, the countdown's or the snooze return's explanation on them.
    std::optional<std::string> tooltipAt(double x, double y) const;
    // The style generation the row's texts were last shaped with.
    std::uint64_t drawnGeneration() const { return drawnGeneration_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    static void classInit(void* klass, void* data);
    static void cssChanged(GtkWidget* widget, GtkCssStyleChange* change);
    void styleChanged();
    void ensureStyle();

    // One thing to draw, placed in widget coordinates.
    struct Piece {
        enum class Kind { text, texture, avatar, fill, outline } kind = Kind::text;
        graphene_rect_t box{};
        float radius = 0;
        const TextLine* text = nullptr;
        GdkTexture* texture = nullptr;
        GdkRGBA color{};
        std::optional<graphene_rect_t> clip;  // drawn only inside
        float opacity = 1;                    // textures: faded and scaled about
        float scale = 1;                      // their centre
    };
    enum class Region { none, readMark, trailing, count };
    void place(int width, int height);
    void addText(const TextLine& line, double x, double lineY, double lineHeight, const GdkRGBA& color);
    void addIcon(ThreadRowStyle::Icon icon, double x, double lineY, double lineHeight, const GdkRGBA& color,
                 double level = 1);
    Region regionAt(double x, double y) const;
    void updateAccessibleLabel();
    TextLine* trailingLine();

    // The read, star and importance marks change in motion: each value drawn, and an
    // animation from the old value to the new one while it runs.
    struct MarkMotion {
        bool value = false;
        double progress = 1;  // 0 at the change, 1 once it is over
        AdwAnimation* animation = nullptr;
    };
    enum MarkSlot { readSlot, starSlot, importantSlot, markSlots };
    // Follows the conversation's marks; a change of one on screen plays its motion.
    void followMarks(bool animate);
    // 0 to 1 (or a little past): how much of the mark is drawn.
    double level(MarkSlot slot) const;
    void releaseMarkAnimations();

    void setupDrag();
    void setupSwipe();
    void swipeMoved(double offset);
    void swipeEnded();
    void closeSwipe();
    // Drops what belonged to the conversation shown before: its highlight and swipe.
    void forgetConversation();
    // The actions of the edge the row is swiped towards.
    std::vector<SwipeAction> swipedActions() const;
    void drawSwipeButtons(GtkSnapshot* snapshot);

    ThreadRowHost& host_;
    Glib::RefPtr<ThreadListItem> item_;
    std::string shownThreadID_;
    sigc::connection itemChanged_;
    sigc::connection picturesChanged_;
    bool drawnSelected_ = false;
    bool drawnArrived_ = false;
    double arrivalLevel_ = 0;
    AdwAnimation* arrivalFade_ = nullptr;
    double swipeOffset_ = 0;
    // Discrete wheel scrolls send no end: a pause in them ends the swipe.
    sigc::connection swipePause_;
    double touchStart_ = 0;

    // The trailing element as last refreshed.
    enum class Trailing { date, countdown, snooze } trailingKind_ = Trailing::date;
    std::string trailing_;
    std::string trailingTooltip_;
    TextLine trailingLine_;  // countdown and snooze texts, shaped here
    std::uint64_t trailingGeneration_ = 0;
    std::string accessibleLabel_;

    std::array<MarkMotion, markSlots> marks_{};
    std::string marksFor_;  // the conversation whose marks marks_ follows
    MarkAnimation lastMarkAnimation_;

    std::vector<Piece> pieces_;
    graphene_rect_t readMarkBox_{};
    graphene_rect_t trailingBox_{};
    graphene_rect_t countBox_{};
    std::uint64_t drawnGeneration_ = 0;
};

}  // namespace nalvo::list
