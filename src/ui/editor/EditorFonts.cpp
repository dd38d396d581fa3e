/*
 * Translates between the editor's fonts and Pango. The installed families fill a shared catalog,
 * and an editor font becomes a family list and then a Pango description. The desktop font setting
 * feeds both sides: its size becomes the catalog's default, and its family stands in for the
 * system font.
 */
#include "ui/editor/EditorFonts.h"

#include "editor/ComposeFonts.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <vector>

namespace nalvo::ui {

namespace {

// The desktop font ("Cantarell 11"): its family, and its size in pixels.
std::pair<std::string, double> desktopFont() {
    // These values stand when there are no settings, or when the font name lacks a family or a
    // size.
    std::string family = "sans-serif";
    double pixels = 13;
    GtkSettings* settings = gtk_settings_get_default();
    gchar* name = nullptr;
    if (settings) g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (name) {
        PangoFontDescription* description = pango_font_description_from_string(name);
        if (const char* f = pango_font_description_get_family(description)) family = f;
        const int size = pango_font_description_get_size(description);
        // The size is in Pango units and counts points unless marked absolute; points become
        // pixels at 96 per inch. "Cantarell 11" gives 11 * 96 / 72 = 14.67, rounded below to 15.
        if (size > 0) {
            pixels = pango_font_description_get_size_is_absolute(description) ? double(size) / PANGO_SCALE
                                                                              : double(size) / PANGO_SCALE * 96.0 / 72.0;
        }
        pango_font_description_free(description);
        g_free(name);
    }
    // Whole pixels: the size menu shows the default size as a plain number.
    return {family, std::round(pixels)};
}

}  // namespace

void ensureEditorFontCatalog() {
    static bool installed = false;
    if (installed) return;
    // Later calls return early, so a desktop font size changed afterwards does not reach the
    // catalog, while pangoFamilies reads the family anew when it needs it.
    installed = true;
    std::vector<editor::FontCatalog::Family> families;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** list = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &list, &count);
    for (int i = 0; i < count; ++i) {
        families.push_back({pango_font_family_get_name(list[i]), bool(pango_font_family_is_monospace(list[i]))});
    }
    // Pango hands over only the array; the family objects stay with the font map.
    g_free(list);
    editor::FontCatalog::setShared(std::make_shared<editor::FontCatalog>(std::move(families), desktopFont().second));
}

std::string pangoFamilies(const editor::Font& font) {
    // This test precedes the system one, otherwise a monospaced system font would get the desktop
    // family.
    if (font.family == editor::Font::monospacedSystemFamily || font.isMonospaced()) {
        return font.isSystem() ? "monospace" : font.family + ",monospace";
    }
    if (font.isSystem() || font.family.empty()) return desktopFont().first;
    static const char* serifs[] = {"Georgia", "Times New Roman", "Times", "Palatino", "Baskerville", "Tinos",
                                   "Liberation Serif"};
    // The match is exact: "Georgia" gives "Georgia,serif", but "georgia" falls through to
    // "georgia,sans-serif".
    for (const char* serif : serifs) {
        if (font.family == serif) return font.family + ",serif";
    }
    return font.family + ",sans-serif";
}

PangoFontDescription* pangoFontDescription(const editor::Font& font, double zoom) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, pangoFamilies(font).c_str());
    pango_font_description_set_weight(description, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is not scaled by the screen's DPI: size 13 at zoom 1.5 is 19.5 pixels.
    pango_font_description_set_absolute_size(description, font.pointSize * zoom * PANGO_SCALE);
    return description;
}

}  // namespace nalvo::ui
