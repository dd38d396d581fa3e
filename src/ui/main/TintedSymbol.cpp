/*
 * Draws a themed symbolic icon in one fixed colour, as a square of a set size centred in whatever
 * space the widget receives. Measuring reports that size, and each snapshot looks the icon up
 * again for the current display, scale factor and text direction.
 */
#include "ui/main/TintedSymbol.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/snapshot.h>

namespace nalvo::ui {

TintedSymbol::TintedSymbol(std::string iconName, std::array<double, 3> rgb, int size)
    : iconName_(std::move(iconName)), rgb_(rgb), size_(size) {}

void TintedSymbol::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
    // The same square is asked for in both orientations, and -1 below tells GTK there is no
    // baseline.
    minimum = natural = size_;
    minimumBaseline = naturalBaseline = -1;
}

void TintedSymbol::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    auto theme = Gtk::IconTheme::get_for_display(get_display());
    auto icon = theme->lookup_icon(iconName_, {}, size_, get_scale_factor(), get_direction());
    if (!icon) return;
    const GdkRGBA colour{static_cast<float>(rgb_[0]), static_cast<float>(rgb_[1]), static_cast<float>(rgb_[2]), 1.0f};
    // Foreground, error, warning, success: the one colour for every part.
    const GdkRGBA colours[4] = {colour, colour, colour, colour};
    // Spare space is split evenly: a 16 pixel icon in a 24 by 20 widget starts at x 4, y 2.
    const double x = (get_width() - size_) / 2.0, y = (get_height() - size_) / 2.0;
    gtk_snapshot_save(snapshot->gobj());
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    gtk_snapshot_translate(snapshot->gobj(), &origin);
    gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon->gobj()), GDK_SNAPSHOT(snapshot->gobj()), size_,
                                             size_, colours, 4);
    gtk_snapshot_restore(snapshot->gobj());
}

}  // namespace nalvo::ui
