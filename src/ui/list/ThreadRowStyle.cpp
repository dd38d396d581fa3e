/*
 * Keeps what the rows share for drawing: fonts, colours, measured heights, icons, shaped texts and
 * rendered textures. `update` sums up a row's font, resolution, scale, dark mode and icon theme in
 * a key and rebuilds all but the colours only when that key changes; the colours are read on every
 * call. Textures carry their colours in their own keys, so a new colour simply makes a new
 * texture. `update` has to run first, because the texts and textures are made with the context,
 * fonts and scale it sets.
 */
#include "ui/list/ThreadRowStyle.h"

#include "people/AvatarText.h"
#include "ui/common/InitialsDisc.h"
#include "viewrules/common/SymbolIcons.h"

#include <adwaita.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace nalvo::list {

namespace {

// The stylesheet's text styles: .caption is 9pt, .nalvo-subheadline 9.5pt.
constexpr double kCaptionPoints = 9;
constexpr double kSubheadlinePoints = 9.5;
// The width limit of a chip, in average caption characters; `measure` turns it into pixels.
constexpr int kChipChars = 18;

// `readIcons` puts the symbol at index i into `icons_[i]`, so reordering this list changes which
// picture a slot holds.
constexpr std::array<const char*, ThreadRowStyle::iconCount> kIconSymbols = {
    "envelope.open", "envelope.fill", "star.fill", "exclamationmark.shield.fill", "paperclip", "clock"};

// Draws into a new texture of `width` × `height` device pixels, `scale` of them to a
// drawing unit.
template <typename Draw>
GdkTexture* renderTexture(int width, int height, double scale, Draw&& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // With the device scale set, `draw` works in drawing units and needs no knowledge of the pixel
    // density.
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // Pending drawing has to reach the memory before it is read directly.
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // This copies the pixels, so the surface can go while the texture lives on. The stride is
    // passed along because Cairo may pad its rows.
    GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface), static_cast<gsize>(stride) * height);
    // Cairo's ARGB32 is the default memory layout of textures.
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, stride);
    g_bytes_unref(bytes);
    cairo_surface_destroy(surface);
    return texture;
}

// Colours that agree to four decimals share a key, and so a texture. With components from 0 to 1
// the key takes 27 characters, well within the buffer.
std::string colorKey(const GdkRGBA& color) {
    char key[48];
    g_snprintf(key, sizeof key, "%.4f,%.4f,%.4f,%.4f", color.red, color.green, color.blue, color.alpha);
    return key;
}

// Takes the logical height, which covers the font's full ascent and descent, not just the ink of
// these two letters.
int lineHeight(PangoContext* context, const PangoFontDescription* font) {
    ObjectRef<PangoLayout> layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font);
    pango_layout_set_text(layout.get(), "Ag", -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    return logical.height;
}

}  // namespace

// The font descriptions and the attribute list are plain Pango pointers owned here, so they are
// freed by hand.
ThreadRowStyle::~ThreadRowStyle() {
    for (auto* font : fonts_) {
        if (font) pango_font_description_free(font);
    }
    if (numeric_) pango_attr_list_unref(numeric_);
}

// Null for the other fonts, which `TextLine::set` takes as no attributes.
PangoAttrList* ThreadRowStyle::attributes(Font font) const { return font == Font::captionNumeric ? numeric_ : nullptr; }

// Returns true when the style was rebuilt. Shared texts and textures handed out before are then
// gone and have to be asked for again.
bool ThreadRowStyle::update(Gtk::Widget& row) {
    auto* widget = row.gobj();
    // Everything that changes how text is shaped or icons are drawn.
    PangoContext* own = gtk_widget_get_pango_context(widget);
    char* fontName = pango_font_description_to_string(pango_context_get_font_description(own));
    std::string key = fontName;
    g_free(fontName);
    key += '|' + std::to_string(pango_cairo_context_get_resolution(own));
    if (const cairo_font_options_t* options = pango_cairo_context_get_font_options(own))
        key += '|' + std::to_string(cairo_font_options_hash(options));
    key += '|' + std::to_string(gtk_widget_get_scale_factor(widget));
    key += adw_style_manager_get_dark(adw_style_manager_get_default()) ? "|dark" : "|light";
    char* iconTheme = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-icon-theme-name", &iconTheme, nullptr);
    if (iconTheme) key += '|' + std::string(iconTheme);
    g_free(iconTheme);

    // Comes before the early return, since colours can change while the key stays the same.
    readColors(row);
    if (generation_ != 0 && key == key_) return false;
    key_ = std::move(key);
    // One counter for all style objects: no two rebuilds share a generation, and none gets 0,
    // which `ThreadListItem` uses for layouts that are empty.
    static std::uint64_t generations = 0;
    generation_ = ++generations;

    // A context of its own, so the shaped texts do not depend on the row that happened to be
    // passed in.
    context_ = ObjectRef<PangoContext>(gtk_widget_create_pango_context(widget));
    const PangoFontDescription* base = pango_context_get_font_description(context_.get());
    for (auto*& font : fonts_) {
        if (font) pango_font_description_free(font);
        font = pango_font_description_copy(base);
    }
    // Pango sizes are in units of 1/1024 point: 9.5 points become 9728. The body fonts are not
    // sized here and keep the widget's size.
    const auto sized = [&](Font font, double points, PangoWeight weight) {
        auto* description = fonts_[static_cast<int>(font)];
        pango_font_description_set_size(description, static_cast<gint>(points * PANGO_SCALE));
        pango_font_description_set_weight(description, weight);
    };
    pango_font_description_set_weight(fonts_[static_cast<int>(Font::body)], PANGO_WEIGHT_NORMAL);
    pango_font_description_set_weight(fonts_[static_cast<int>(Font::bodySemibold)], PANGO_WEIGHT_SEMIBOLD);
    pango_font_description_set_weight(fonts_[static_cast<int>(Font::bodyMedium)], PANGO_WEIGHT_MEDIUM);
    sized(Font::caption, kCaptionPoints, PANGO_WEIGHT_NORMAL);
    sized(Font::captionSemibold, kCaptionPoints, PANGO_WEIGHT_SEMIBOLD);
    sized(Font::captionNumeric, kCaptionPoints, PANGO_WEIGHT_NORMAL);
    sized(Font::subheadline, kSubheadlinePoints, PANGO_WEIGHT_NORMAL);
    // Made once, as it does not depend on the font. `tnum` gives all digits the same width, and
    // the list takes over the attribute.
    if (!numeric_) {
        numeric_ = pango_attr_list_new();
        pango_attr_list_insert(numeric_, pango_attr_font_features_new("tnum 1"));
    }
    // These were shaped with the old context or drawn at the old scale.
    for (auto& map : shared_) map.clear();
    textures_.clear();
    scale_ = std::max(1, gtk_widget_get_scale_factor(widget));
    measure();
    // While icons are held back, the theme lookup waits for `releaseIcons`, and `iconTexture`
    // returns null.
    if (iconsHeld_) {
        for (auto& icon : icons_) icon.reset();
    } else {
        readIcons(row);
    }
    return true;
}

void ThreadRowStyle::readColors(Gtk::Widget& row) {
    auto* style = gtk_widget_get_style_context(row.gobj());
    gtk_style_context_get_color(style, &colors_.foreground);
    // A name the theme does not define leaves the colour as it was.
    const auto lookup = [&](const char* name, GdkRGBA& into) {
        GdkRGBA found;
        if (gtk_style_context_lookup_color(style, name, &found)) into = found;
    };
    lookup("accent_color", colors_.accent);
    lookup("accent_bg_color", colors_.accentBackground);
    lookup("destructive_bg_color", colors_.destructiveBackground);
    lookup("star_color", colors_.star);
    lookup("account_orange", colors_.orange);
    lookup("view_bg_color", colors_.viewBackground);
    for (std::size_t i = 0; i < people::avatarColorNames.size(); ++i) {
        // An account colour missing from the theme falls back to the accent, which therefore has
        // to be looked up before this loop.
        colors_.accounts[i] = colors_.accent;
        lookup(("account_" + std::string(people::avatarColorNames[i])).c_str(), colors_.accounts[i]);
    }
}

const GdkRGBA& ThreadRowStyle::accountColor(std::string_view name) const {
    for (std::size_t i = 0; i < people::avatarColorNames.size(); ++i) {
        if (people::avatarColorNames[i] == name) return colors_.accounts[i];
    }
    // An unknown name gets the first account colour.
    return colors_.accounts[0];
}

// Returns true only when the icons were read by this call. Before the style is ready it just lifts
// the hold, and the `update` that builds the style reads them.
bool ThreadRowStyle::releaseIcons(Gtk::Widget& widget) {
    if (!iconsHeld_) return false;
    iconsHeld_ = false;
    if (!ready()) return false;
    readIcons(widget);
    return true;
}

void ThreadRowStyle::readIcons(Gtk::Widget& row) {
    auto* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(row.gobj()));
    const int scale = gtk_widget_get_scale_factor(row.gobj());
    for (int i = 0; i < iconCount; ++i) {
        const auto name = ui::symbolicIconName(kIconSymbols[static_cast<std::size_t>(i)]);
        icons_[static_cast<std::size_t>(i)] = ObjectRef<GdkPaintable>(
            GDK_PAINTABLE(gtk_icon_theme_lookup_icon(theme, name.c_str(), nullptr, iconSize, scale, GTK_TEXT_DIR_NONE,
                                                     static_cast<GtkIconLookupFlags>(0))));
    }
}

// Works out one height for all rows from the fonts alone, so no row's content has to be measured.
// It needs the context and fonts to be set already.
void ThreadRowStyle::measure() {
    auto* context = context_.get();
    const int body = lineHeight(context, font(Font::body));
    const int caption = lineHeight(context, font(Font::caption));
    const int captionSemibold = lineHeight(context, font(Font::captionSemibold));
    // The count capsule reaches into the spacing around the header line rather than
    // making every row taller.
    metrics_.headerHeight = std::max({body, caption, 12});
    metrics_.subjectHeight = std::max(body, 12);
    // Spacing lies only between lines and is in Pango units, rounded up to whole pixels. Two lines
    // of 16 pixels with 1536 units between them would take 32 + 2 = 34.
    metrics_.snippetHeight =
        snippetLines * lineHeight(context, font(Font::subheadline)) +
        static_cast<int>(std::ceil(double((snippetLines - 1) * snippetLineSpacing) / PANGO_SCALE));
    metrics_.labelLineHeight = std::max(captionSemibold + 4, caption);
    const int text = metrics_.headerHeight + lineSpacing + metrics_.subjectHeight + lineSpacing +
                     metrics_.snippetHeight + lineSpacing + metrics_.labelLineHeight;
    // The avatar stands beside the text, so the taller of the two decides.
    metrics_.rowHeight = paddingY + std::max(avatarSize, text) + paddingY;
    PangoFontMetrics* fontMetrics = pango_context_get_metrics(context, font(Font::caption), nullptr);
    const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(fontMetrics),
                                   pango_font_metrics_get_approximate_digit_width(fontMetrics));
    pango_font_metrics_unref(fontMetrics);
    // An average character of 6144 units, 6 pixels, gives 6144 × 18 / 1024 = 108 pixels.
    metrics_.chipMaxWidth = static_cast<int>(std::ceil(double(charWidth) * kChipChars / PANGO_SCALE));
}

// Shapes a text the first time it is asked for in a font, at its natural width, and returns the
// same line afterwards. A `fit` by one user therefore shows for the others, and the reference must
// not be kept across `update` or `trim`, which clear the maps.
TextLine& ThreadRowStyle::shared(Font font, const std::string& text) {
    auto& map = shared_[static_cast<std::size_t>(font)];
    auto [found, added] = map.try_emplace(text);
    if (added) found->second.set(context_.get(), text, this->font(font), attributes(font));
    return found->second;
}

// The texture stays owned by the cache; a caller that keeps it longer needs its own reference.
GdkTexture* ThreadRowStyle::iconTexture(Icon icon, const GdkRGBA& color) {
    auto* paintable = this->icon(icon);
    if (!paintable) return nullptr;
    auto& texture = textures_["icon" + std::to_string(static_cast<int>(icon)) + ':' + colorKey(color)];
    if (!texture) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        // Symbolic icons are painted wholly in `color`; others keep their own colours, though the
        // key still includes it.
        if (GTK_IS_SYMBOLIC_PAINTABLE(paintable)) {
            const GdkRGBA colors[4] = {color, color, color, color};
            gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(paintable), snapshot, iconSize, iconSize,
                                                     colors, 4);
        } else {
            gdk_paintable_snapshot(paintable, snapshot, iconSize, iconSize);
        }
        // This also frees the snapshot. The node is null when nothing was drawn, and the texture
        // then stays transparent.
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        texture = ObjectRef<GdkTexture>(renderTexture(iconSize * scale_, iconSize * scale_, scale_, [&](cairo_t* cr) {
            if (node) gsk_render_node_draw(node, cr);
        }));
        if (node) gsk_render_node_unref(node);
    }
    return texture.get();
}

GdkTexture* ThreadRowStyle::avatarTexture(const std::string& initials, const GdkRGBA& color, double size,
                                          double border, const GdkRGBA& borderColor) {
    // Holds everything the picture depends on apart from the font and scale; a change of those
    // makes `update` clear the cache.
    std::string key = "avatar" + std::to_string(size) + ':' + colorKey(color) + ':' + colorKey(colors_.viewBackground) +
                      ':' + initials;
    if (border > 0) key += ':' + std::to_string(border) + ':' + colorKey(borderColor);
    auto& texture = textures_[key];
    if (!texture) {
        // `size` includes the border: 36 with a border of 2 leaves a disc of 32.
        const double inner = std::max(0.0, size - 2 * border);
        const int pixels = std::max(1, static_cast<int>(std::ceil(size * scale_)));
        // Scaling by pixels / size instead of `scale_` makes the drawing fill the rounded-up
        // texture: a size of 22.3 at scale 2 gives 45 pixels and a factor of about 2.018.
        texture = ObjectRef<GdkTexture>(renderTexture(pixels, pixels, pixels / size, [&](cairo_t* cr) {
            // The border is a full disc painted first; the initials disc then goes on top, moved
            // in by the border's width.
            if (border > 0) {
                cairo_arc(cr, size / 2, size / 2, size / 2, 0, 2 * G_PI);
                gdk_cairo_set_source_rgba(cr, &borderColor);
                cairo_fill(cr);
            }
            cairo_translate(cr, border, border);
            ui::drawInitialsDisc(cr, context_.get(), font(Font::body), inner, initials, color, colors_.viewBackground);
        }));
    }
    return texture.get();
}

// Empties a cache as a whole once it is over its limit: 256 textures stay, the 257th clears them
// all. Pointers from `iconTexture` and `avatarTexture` must not be in use across this call unless
// the caller holds a reference.
void ThreadRowStyle::trim() {
    if (textures_.size() > 256) textures_.clear();
    // Dates and label names of a long scroll add up; start over now and then, at a
    // moment no row holds on to one.
    for (auto& map : shared_) {
        if (map.size() > 512) map.clear();
    }
}

}  // namespace nalvo::list
