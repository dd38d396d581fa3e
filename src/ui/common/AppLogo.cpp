/*
 * Paints a square widget with cairo. The size given at construction feeds both the measuring,
 * which asks for that many pixels in either direction, and the drawing, which scales a 128-unit
 * design to it. Body, flap and letter are painted in that order, each over the last.
 */
#include "ui/common/AppLogo.h"

#include <gtkmm/snapshot.h>

#include <cmath>

namespace nalvo::ui {

AppLogo::AppLogo(int size) : Glib::ObjectBase("NalvoAppLogo"), size_(size) {
    set_name("app-logo");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
}

void AppLogo::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                            int& naturalBaseline) const {
    minimum = natural = size_;
    // -1 tells GTK that there is no baseline to align to.
    minimumBaseline = naturalBaseline = -1;
}

void AppLogo::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(size_), static_cast<float>(size_));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    // The artwork's own 128-unit square.
    cairo_scale(cr, size_ / 128.0, size_ / 128.0);
    const auto rgb = [cr](unsigned hex) {
        // 0x1c71d8 splits into 28, 113 and 216, each divided by 255 because cairo takes channels
        // from 0 to 1.
        cairo_set_source_rgb(cr, ((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0);
    };
    // The envelope: a rounded 112 x 88 body.
    const double x = 8, y = 20, w = 112, h = 88, r = 16;
    cairo_new_sub_path(cr);
    // Each arc's centre lies 16 units in from two edges; cairo joins one arc's end to the next
    // one's start, which draws the straight sides.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    rgb(0x1c71d8);
    cairo_fill(cr);
    // Its flap.
    cairo_move_to(cr, 8, 36);
    cairo_line_to(cr, 64, 72);
    cairo_line_to(cr, 120, 36);
    cairo_line_to(cr, 120, 32);
    cairo_arc_negative(cr, 108, 32, 12, 0, -M_PI / 2);
    cairo_line_to(cr, 20, 20);
    cairo_arc_negative(cr, 20, 32, 12, -M_PI / 2, -M_PI);
    cairo_close_path(cr);
    rgb(0x99c1f1);
    cairo_fill(cr);
    // The N.
    cairo_move_to(cr, 40, 92);
    cairo_line_to(cr, 40, 52);
    cairo_line_to(cr, 88, 92);
    cairo_line_to(cr, 88, 52);
    cairo_set_line_width(cr, 10);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    rgb(0xffffff);
    cairo_stroke(cr);
    // The context came with a reference of its own, which must be released once the drawing is
    // done.
    cairo_destroy(cr);
}

}  // namespace nalvo::ui
