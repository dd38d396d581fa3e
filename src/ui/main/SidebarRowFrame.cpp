/*
 * Paints the background behind a sidebar row: a tinted, outlined piece of a card for a row in an
 * account group, a rounded highlight for a selected plain row, and nothing for a plain row that is
 * not selected. setGroup() and setPlain() store what to show and queue a redraw; snapshot_vfunc()
 * paints from those fields, then draws the children on top. Each row paints only its own piece, so
 * the rows of a group look like one card only when their positions match their order.
 */
#include "ui/main/SidebarRowFrame.h"

#include <gdkmm/rgba.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <numbers>

namespace nalvo::ui {

namespace {

constexpr double pi = std::numbers::pi;

// A rectangle whose top and bottom corner pairs have their own radius.
void unevenRoundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double top,
                       double bottom) {
    // Keeps opposite corners from overlapping in a small box: at 100 by 10 a radius of 8 becomes
    // 5. A radius of 0 leaves a square corner.
    top = std::min({top, w / 2, h / 2});
    bottom = std::min({bottom, w / 2, h / 2});
    cr->begin_new_sub_path();
    cr->arc(x + w - top, y + top, top, -pi / 2, 0);
    cr->arc(x + w - bottom, y + h - bottom, bottom, 0, pi / 2);
    cr->arc(x + bottom, y + h - bottom, bottom, pi / 2, pi);
    cr->arc(x + top, y + top, top, pi, 1.5 * pi);
    cr->close_path();
}

// Only adds to the path; the caller sets colour and width and strokes it. The radius of 8 matches
// the round corners of the fill.
void outline(const Cairo::RefPtr<Cairo::Context>& cr, SidebarAccountGroupPosition position, double x, double y,
             double w, double h) {
    for (const auto& segment : sidebarAccountGroupOutline(position, x, y, x + w, y + h, 8)) {
        switch (segment.kind) {
            case OutlineSegment::Kind::moveTo:
                cr->move_to(segment.x, segment.y);
                break;
            case OutlineSegment::Kind::lineTo:
                cr->line_to(segment.x, segment.y);
                break;
            case OutlineSegment::Kind::arc:
                // cairo's arc() raises an end angle that lies below the start by full turns, so pi
                // to pi/2 would run 270 degrees the long way round. arc_negative() runs the 90
                // degrees back.
                if (segment.endAngle >= segment.startAngle) {
                    cr->arc(segment.x, segment.y, segment.radius, segment.startAngle, segment.endAngle);
                } else {
                    cr->arc_negative(segment.x, segment.y, segment.radius, segment.startAngle, segment.endAngle);
                }
                break;
            case OutlineSegment::Kind::roundedRect:
                unevenRoundedRect(cr, segment.x, segment.y, segment.width, segment.height, segment.radius,
                                  segment.radius);
                break;
        }
    }
}

}  // namespace

SidebarRowFrame::SidebarRowFrame() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {}

void SidebarRowFrame::setGroup(std::string colorName, SidebarAccountGroupPosition position, bool isSelected,
                               double topGap) {
    group_ = true;
    colorName_ = std::move(colorName);
    position_ = position;
    selected_ = isSelected;
    topGap_ = topGap;
    // A margin lies outside the row's own height, so the gap above a card stays unpainted.
    set_margin_top(static_cast<int>(topGap));
    queue_draw();
}

// The colour and position of an earlier group stay stored, but painting does not read them while
// group_ is off.
void SidebarRowFrame::setPlain(bool isSelected) {
    group_ = false;
    selected_ = isSelected;
    queue_draw();
}

void SidebarRowFrame::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width(), height = get_height();
    // At 16 or less the two insets would leave the card no width. A row 200 wide gets a card from
    // 8 to 192.
    if (width > 16 && height > 0 && (group_ || selected_)) {
        // The card is inset 8 at both sides; the content is padded further in.
        const double x = 8, w = width - 16;
        const double y = 0, h = height;
        auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, static_cast<int>(width), static_cast<int>(height)));
        Gdk::RGBA colour;
        if (group_) {
            // Looked up at each draw, so a changed stylesheet is picked up; a name it does not
            // define gets a fixed blue.
            if (!get_style_context()->lookup_color("account_" + colorName_, colour)) colour.set_rgba(0.11, 0.44, 0.85);
            // A row in the middle of a group rounds neither end, so its square edges meet its
            // neighbours.
            const bool roundTop = position_ == SidebarAccountGroupPosition::single ||
                                  position_ == SidebarAccountGroupPosition::top;
            const bool roundBottom = position_ == SidebarAccountGroupPosition::single ||
                                     position_ == SidebarAccountGroupPosition::bottom;
            unevenRoundedRect(cr, x, y, w, h, roundTop ? 8 : 0, roundBottom ? 8 : 0);
            cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.07);
            cr->fill();
            // The line is 0.5 wide and centred on its path, so the 0.25 inset keeps its sides
            // within the card: at x 8 it covers 8 to 8.5.
            outline(cr, position_, x + 0.25, y, w - 0.5, h);
            cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.14);
            cr->set_line_width(0.5);
            cr->stroke();
            if (selected_) {
                // fill() and stroke() clear the path, so the shape is built again. The selection
                // adds to the tint below it.
                unevenRoundedRect(cr, x, y, w, h, roundTop ? 8 : 0, roundBottom ? 8 : 0);
                cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.22);
                cr->fill();
            }
        } else {
            if (!get_style_context()->lookup_color("accent_bg_color", colour)) colour.set_rgba(0.21, 0.52, 0.89);
            unevenRoundedRect(cr, x, y, w, h, 6, 6);
            cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.18);
            cr->fill();
        }
    }
    // Runs for rows without a background too, or their content would vanish.
    Gtk::Box::snapshot_vfunc(snapshot);
}

}  // namespace nalvo::ui
