/*
 * Draws a thin line whose highlight is placed by the time since `startedAt_` rather than moved a
 * step per frame, so missed frames do not slow the sweep. Mapping adds a tick callback that queues
 * a redraw each frame, and unmapping removes it. `restart` only resets the start time, which the
 * next `draw` picks up.
 */
#include "ui/list/SyncProgressLine.h"

#include "viewrules/list/ListTexts.h"

#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

namespace nalvo::list {

SyncProgressLine::SyncProgressLine() {
    set_name("sync-progress-line");
    set_content_height(2);
    set_size_request(-1, 2);
    set_hexpand(true);
    set_valign(Gtk::Align::START);
    // Pointer events pass through to whatever lies under the line.
    set_can_target(false);
    set_overflow(Gtk::Overflow::HIDDEN);
    set_draw_func(sigc::mem_fun(*this, &SyncProgressLine::draw));
    restart();
}

// The sweep ticks only while the line is on screen: a tick callback keeps the frame clock
// running for as long as the widget is realized, shown or not.
void SyncProgressLine::on_map() {
    Gtk::DrawingArea::on_map();
    if (tick_ == 0) {
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            queue_draw();
            return true;
        });
    }
}

void SyncProgressLine::on_unmap() {
    if (tick_ != 0) {
        remove_tick_callback(tick_);
        tick_ = 0;
    }
    Gtk::DrawingArea::on_unmap();
}

void SyncProgressLine::restart() { startedAt_ = g_get_monotonic_time(); }

void SyncProgressLine::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // Stays in use when the theme defines no `accent_bg_color`.
    Gdk::RGBA accent("#3584e4");
    Gdk::RGBA found;
    if (get_style_context()->lookup_color("accent_bg_color", found)) accent = found;
    const auto settings = Gtk::Settings::get_for_display(get_display());
    const bool animations = !settings || settings->property_gtk_enable_animations().get_value();
    if (!animations) {
        cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.5);
        cr->rectangle(0, 0, width, height);
        cr->fill();
        return;
    }
    const double seconds = static_cast<double>(g_get_monotonic_time() - startedAt_) / 1e6;
    // At a width of 500 and a phase of 0.5 the highlight runs from 250 to 450; the hidden overflow
    // cuts off what reaches past the edges.
    const double x = width * syncLinePhase(seconds);
    const double w = 0.4 * width;
    auto gradient = Cairo::LinearGradient::create(x, 0, x + w, 0);
    gradient->add_color_stop_rgba(0, accent.get_red(), accent.get_green(), accent.get_blue(), 0);
    gradient->add_color_stop_rgba(0.5, accent.get_red(), accent.get_green(), accent.get_blue(), 1);
    gradient->add_color_stop_rgba(1, accent.get_red(), accent.get_green(), accent.get_blue(), 0);
    cr->set_source(gradient);
    const double r = height / 2.0;
    // A bar with round ends: the first arc runs from the bottom over the left side to the top, the
    // second back down on the right.
    cr->arc(x + r, r, r, M_PI / 2, 3 * M_PI / 2);
    cr->arc(x + w - r, r, r, -M_PI / 2, M_PI / 2);
    cr->close_path();
    cr->fill();
}

}  // namespace nalvo::list
