#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/AttributedText.h"

namespace nalvo::editor {

// The installed font families and the desktop font size. The view layer builds it
// from Pango once at start and installs it with `FontCatalog::setShared`; tests
// pass their own.
class FontCatalog {
public:
    struct Family {
        std::string name;
        bool monospace = false;
    };

    explicit FontCatalog(std::vector<Family> installed = {}, double systemFontSize = 13);

    double systemFontSize() const { return systemFontSize_; }
    // A family is installed when it or one of its metric-compatible stand-ins is.
    bool isInstalled(std::string_view family) const;
    // The font of an installed family, none when it is not installed.
    std::optional<Font> font(std::string_view family, double size, std::uint32_t traits = 0) const;
    Font systemFont() const { return Font::system(systemFontSize_); }
    // The offered compose families that are installed, in the fixed order.
    const std::vector<std::string>& offeredFamilies() const { return offered_; }

    static std::shared_ptr<const FontCatalog> shared();
    static void setShared(std::shared_ptr<const FontCatalog> catalog);

private:
    const Family* find(std::string_view name) const;

    std::vector<Family> installed_;
    double systemFontSize_;
    std::vector<std::string> offered_;
};

// The system font at the system size in the system text colour; nothing else.
TextAttributes defaultTextAttributes(const FontCatalog& fonts = *FontCatalog::shared());

// The family at the size (system size when none); the system font when no family is
// given or the family is not installed.
Font makeComposeFont(const std::optional<std::string>& family, std::optional<double> size,
                     const FontCatalog& fonts = *FontCatalog::shared());

// "Arial" ... "Andale Mono" without the families that are not installed.
std::vector<std::string> composeFontFamilies(const FontCatalog& fonts = *FontCatalog::shared());

// Plain black, white, near-extreme greys and invisible colours.
bool isNeutralTextColor(const Color& color);

// Foreign text brought to the compose look: every run gets `font` with only its own
// bold and italic kept; colours are tamed (kept) or removed.
AttributedText normalizingPastedText(const AttributedText& text, const Font& font, bool keepsColors);

}  // namespace nalvo::editor
