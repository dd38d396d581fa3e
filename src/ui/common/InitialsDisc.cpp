/*
 * Draws a round avatar with initials, either on a cairo context the caller supplies or as a widget
 * of its own. The widget works out initials and colour name once, from the address and name, and
 * keeps them. The actual colours are looked up in the widget's style at each draw, so a redraw
 * follows the style of that moment.
 */
#include "ui/common/InitialsDisc.h"

#include "people/AvatarText.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace nalvo::ui {

void drawInitialsDisc(cairo_t* cr, PangoContext* context, const PangoFontDescription* font, double diameter,
                      std::string_view initials, const GdkRGBA& color, const GdkRGBA& background) {
    const double centre = diameter / 2;
    cairo_save(cr);
    cairo_arc(cr, centre, centre, centre, 0, 2 * G_PI);
    gdk_cairo_set_source_rgba(cr, &background);
    // Keeps the circle's path, so the tint below fills the same shape.
    cairo_fill_preserve(cr);
    // The tint scales the colour's own alpha: an opaque red channel of 0.11 over white gives 0.11
    // * 0.2 + 0.8 = 0.822.
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * 0.2);
    cairo_fill(cr);
    if (!initials.empty() && context) {
        PangoLayout* layout = pango_layout_new(context);
        // Weight and size are changed on a copy, since the caller's font is const; the layout
        // takes its own copy, so this one is freed at once.
        PangoFontDescription* own = font ? pango_font_description_copy(font) : pango_font_description_new();
        pango_font_description_set_weight(own, PANGO_WEIGHT_SEMIBOLD);
        // An absolute size is in device units, not points: a diameter of 40 gives letters of 15.2.
        pango_font_description_set_absolute_size(own, diameter * 0.38 * PANGO_SCALE);
        pango_layout_set_font_description(layout, own);
        pango_font_description_free(own);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        // The view need not end in a null byte, so the length in bytes goes along.
        pango_layout_set_text(layout, initials.data(), static_cast<int>(initials.size()));
        // Centred on the letters' logical box, as a label centres its text.
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // Extents come in Pango units. In a disc of 40, a box 12 wide with x at 0 starts at 20 - 6
        // = 14.
        cairo_move_to(cr, centre - (logical.x + logical.width / 2.0) / PANGO_SCALE,
                      centre - (logical.y + logical.height / 2.0) / PANGO_SCALE);
        gdk_cairo_set_source_rgba(cr, &color);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    cairo_restore(cr);
}

namespace {
GdkRGBA lookUp(Gtk::Widget& widget, const std::string& name, GdkRGBA fallback) {
    GdkRGBA found;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gtk_style_context_lookup_color(gtk_widget_get_style_context(widget.gobj()), name.c_str(), &found))
        return found;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return fallback;
}
}  // namespace

GdkRGBA avatarColor(Gtk::Widget& widget, std::string_view colorName) {
    const GdkRGBA blue = lookUp(widget, "account_blue", GdkRGBA{0.11f, 0.44f, 0.85f, 1});
    const bool known = std::find(people::avatarColorNames.begin(), people::avatarColorNames.end(), colorName) !=
                       people::avatarColorNames.end();
    // Two fallbacks: a known name the style does not define takes the style's blue, and that in
    // turn the fixed blue above.
    return known ? lookUp(widget, "account_" + std::string(colorName), blue) : blue;
}

GdkRGBA avatarBackground(Gtk::Widget& widget) { return lookUp(widget, "view_bg_color", GdkRGBA{1, 1, 1, 1}); }

InitialsDiscView::InitialsDiscView(const std::string& email, const std::optional<std::string>& name, int size)
    : initials_(people::avatarInitials(email, name)), colorName_(people::avatarColorName(email)) {
    set_name("initials-disc");
    set_content_width(size);
    set_content_height(size);
    set_valign(Gtk::Align::CENTER);
    set_draw_func(sigc::mem_fun(*this, &InitialsDiscView::draw));
}

void InitialsDiscView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double side = std::min(width, height);
    // Centres the square in the space given: 60 by 40 draws a disc of 40, moved 10 to the right.
    cr->translate((width - side) / 2, (height - side) / 2);
    PangoContext* context = get_pango_context()->gobj();
    drawInitialsDisc(cr->cobj(), context, pango_context_get_font_description(context), side, initials_,
                     avatarColor(*this, colorName_), avatarBackground(*this));
}

}  // namespace nalvo::ui
