#pragma once

#include <gdk/gdk.h>
#include <gtkmm/drawingarea.h>
#include <pango/pango.h>

#include <cairo.h>

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::ui {

// The disc every avatar without a picture shows: a circle in the view's background,
// the colour over it at 0.2 opacity, and the initials centred in the colour,
// semibold at 0.38 of the diameter, in `font`'s family. Drawn with the disc's top
// left corner at the origin of `cr`.
void drawInitialsDisc(cairo_t* cr, PangoContext* context, const PangoFontDescription* font, double diameter,
                      std::string_view initials, const GdkRGBA& color, const GdkRGBA& background);

// An avatar colour name ("green", ...) in the widget's style; anything else is blue.
GdkRGBA avatarColor(Gtk::Widget& widget, std::string_view colorName);
// The view background the disc lies on, in the widget's style.
GdkRGBA avatarBackground(Gtk::Widget& widget);

// An avatar that only ever shows initials: those of the address and name, on the
// address's colour. For places without the sender picture service.
class InitialsDiscView : public Gtk::DrawingArea {
public:
    InitialsDiscView(const std::string& email, const std::optional<std::string>& name, int size);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    std::string initials_;
    std::string colorName_;
};

}  // namespace nalvo::ui
