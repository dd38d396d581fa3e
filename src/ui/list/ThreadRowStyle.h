#pragma once

#include "ui/list/TextLine.h"

#include <gdk/gdk.h>
#include <pango/pango.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Gtk {
class Widget;
}

namespace nalvo::list {

// What every conversation row draws with, shared by the rows of one list: the text
// context and fonts, colours and mark icons read from the style, the sizes that follow
// from the fonts, and the shaped short texts many rows repeat (dates, counts, account
// names, label names).
//
// `generation` goes up whenever text has to be shaped again (another font, text scale,
// font rendering or theme); layouts cached elsewhere are keyed by it.
class ThreadRowStyle {
public:
    enum class Font { body, bodySemibold, bodyMedium, caption, captionSemibold, captionNumeric, subheadline };
    enum class Icon { read, unread, star, important, attachment, snooze };
    static constexpr int fontCount = 7;
    static constexpr int iconCount = 6;

    // The row's frame: 7 pixels of padding inside a 1-pixel outline.
    static constexpr int paddingX = 9;
    static constexpr int paddingY = 8;
    static constexpr int avatarSize = 36;
    // No row is shorter than its avatar and padding.
    static constexpr int minimumRowHeight = paddingY + avatarSize + paddingY;
    static constexpr int lineSpacing = 5;
    static constexpr int iconSize = 12;
    // The snippet: two lines at most, 1.5 pixels apart.
    static constexpr int snippetLines = 2;
    static constexpr int snippetLineSpacing = PANGO_SCALE * 3 / 2;

    struct Colors {
        GdkRGBA foreground{0, 0, 0, 1};
        GdkRGBA accent{0.21f, 0.52f, 0.89f, 1};
        GdkRGBA accentBackground{0.21f, 0.52f, 0.89f, 1};
        GdkRGBA destructiveBackground{0.88f, 0.11f, 0.14f, 1};
        GdkRGBA star{0.9f, 0.65f, 0.04f, 1};
        GdkRGBA orange{0.78f, 0.27f, 0, 1};
        GdkRGBA viewBackground{1, 1, 1, 1};  // what avatars in a stack are ringed with
        std::array<GdkRGBA, 8> accounts{};
    };

    // Sizes in pixels, padding included.
    struct Metrics {
        int headerHeight = 0;
        int subjectHeight = 0;
        int snippetHeight = 0;  // both lines, always reserved
        int labelLineHeight = 0;
        int rowHeight = 0;
        int chipMaxWidth = 0;
    };

    ThreadRowStyle() = default;
    ThreadRowStyle(const ThreadRowStyle&) = delete;
    ThreadRowStyle& operator=(const ThreadRowStyle&) = delete;
    ~ThreadRowStyle();

    // Reads the style of a row (after its CSS changed or the first time); true when the
    // generation went up.
    bool update(Gtk::Widget& row);
    bool ready() const { return generation_ != 0; }
    std::uint64_t generation() const { return generation_; }

    PangoContext* context() const { return context_.get(); }
    const PangoFontDescription* font(Font font) const { return fonts_[static_cast<int>(font)]; }
    PangoAttrList* attributes(Font font) const;
    const Colors& colors() const { return colors_; }
    // The colour of an account colour name; anything unknown is blue.
    const GdkRGBA& accountColor(std::string_view name) const;
    const Metrics& metrics() const { return metrics_; }
    GdkPaintable* icon(Icon icon) const { return icons_[static_cast<int>(icon)].get(); }
    // The icon in one colour, rendered once: drawing a recoloured symbolic icon renders
    // it again on every frame. Null when the theme has no such icon.
    GdkTexture* iconTexture(Icon icon, const GdkRGBA& color);
    // A round avatar `size` pixels across: the initials disc in the colour, inside a ring
    // of `border` pixels in `borderColor` (none for 0), rendered once.
    GdkTexture* avatarTexture(const std::string& initials, const GdkRGBA& color, double size, double border = 0,
                              const GdkRGBA& borderColor = {});

    // While held, the marks' icons are not read: rendering them needs the SVG loader,
    // which the first frame of the list can do without. Releasing reads them (with
    // `widget`'s display and scale) when the style is ready; true when it did, so the
    // rows are drawn again.
    void holdIcons() { iconsHeld_ = true; }
    bool releaseIcons(Gtk::Widget& widget);

    // A short text shaped once for every row that shows it, at its natural width.
    // Valid until the generation changes.
    TextLine& shared(Font font, const std::string& text);
    // Lets go of shared texts when there are many; call where no row is drawing.
    void trim();

private:
    void readColors(Gtk::Widget& row);
    void readIcons(Gtk::Widget& row);
    void measure();

    std::uint64_t generation_ = 0;
    std::string key_;
    ObjectRef<PangoContext> context_;
    std::array<PangoFontDescription*, fontCount> fonts_{};
    PangoAttrList* numeric_ = nullptr;
    Colors colors_;
    Metrics metrics_;
    std::array<ObjectRef<GdkPaintable>, iconCount> icons_;
    bool iconsHeld_ = false;
    std::array<std::unordered_map<std::string, TextLine>, fontCount> shared_;
    int scale_ = 1;
    std::unordered_map<std::string, ObjectRef<GdkTexture>> textures_;
};

}  // namespace nalvo::list
