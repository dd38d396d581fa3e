/*
 * Decides which font families compose text may use and brings pasted text to one look. A
 * FontCatalog checks a fixed list of family names against the installed ones, and the free
 * functions turn a choice into a Font, falling back to the system font. One catalog is shared by
 * the whole process behind a mutex and replaced as a whole, never edited in place.
 */
#include "editor/ComposeFonts.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace nalvo::editor {

namespace {

constexpr std::array<std::string_view, 14> kOfferedFamilies = {
    "Arial",   "Helvetica",       "Verdana",  "Tahoma",     "Trebuchet MS", "Gill Sans", "Georgia",
    "Times New Roman", "Palatino", "Baskerville", "Courier New", "Menlo", "Monaco", "Andale Mono"};

// Families that Linux installs under another name with the same metrics.
struct Alias {
    std::string_view family;
    std::array<std::string_view, 3> standIns;
};
constexpr std::array<Alias, 4> kMetricAliases = {{
    {"Arial", {"Liberation Sans", "Arimo", "Nimbus Sans"}},
    {"Helvetica", {"Liberation Sans", "Arimo", "Nimbus Sans"}},
    {"Times New Roman", {"Liberation Serif", "Tinos", ""}},
    {"Courier New", {"Liberation Mono", "Cousine", ""}},
}};

constexpr std::array<std::string_view, 4> kMonospacedNames = {"Courier New", "Menlo", "Monaco", "Andale Mono"};

// Folds only ASCII letters, so "ARIAL" matches "Arial" while other bytes must be identical. The
// size test comes first because std::equal would otherwise read past a shorter b.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::mutex sharedMutex;
// Returns a reference to the pointer itself, so callers must hold sharedMutex while they use it.
// An empty catalog stands here until setShared is called.
std::shared_ptr<const FontCatalog>& sharedCatalog() {
    static std::shared_ptr<const FontCatalog> catalog = std::make_shared<const FontCatalog>();
    return catalog;
}

}  // namespace

FontCatalog::FontCatalog(std::vector<Family> installed, double systemFontSize)
    : installed_(std::move(installed)), systemFontSize_(systemFontSize) {
    // Computed once, as installed_ does not change after construction; the loop keeps the order of
    // kOfferedFamilies.
    for (auto name : kOfferedFamilies) {
        if (isInstalled(name)) offered_.emplace_back(name);
    }
}

const FontCatalog::Family* FontCatalog::find(std::string_view name) const {
    for (const auto& f : installed_) {
        if (sameName(f.name, name)) return &f;
    }
    return nullptr;
}

// Aliases work one way: with only "Liberation Sans" installed, "Arial" counts as installed, but an
// installed "Arial" does not make "Liberation Sans" so.
bool FontCatalog::isInstalled(std::string_view family) const {
    if (family.empty()) return false;
    if (find(family)) return true;
    for (const auto& alias : kMetricAliases) {
        if (!sameName(alias.family, family)) continue;
        for (auto standIn : alias.standIns) {
            if (!standIn.empty() && find(standIn)) return true;
        }
    }
    return false;
}

std::optional<Font> FontCatalog::font(std::string_view family, double size, std::uint32_t traits) const {
    if (!isInstalled(family)) return std::nullopt;
    const Family* found = find(family);
    const bool mono = (found && found->monospace) ||
                      std::any_of(kMonospacedNames.begin(), kMonospacedNames.end(), [&](auto n) { return sameName(n, family); });
    traits &= ~FontTraits::monoSpace;
    if (mono) traits |= FontTraits::monoSpace;
    return Font{std::string(family), size, traits};
}

// Hands out a counted copy, so a caller's catalog outlives a later setShared.
std::shared_ptr<const FontCatalog> FontCatalog::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedCatalog();
}

void FontCatalog::setShared(std::shared_ptr<const FontCatalog> catalog) {
    std::lock_guard lock(sharedMutex);
    sharedCatalog() = catalog ? std::move(catalog) : std::make_shared<const FontCatalog>();
}

TextAttributes defaultTextAttributes(const FontCatalog& fonts) {
    TextAttributes a;
    a.font = fonts.systemFont();
    a.foregroundColor = Color::textColor();
    return a;
}

Font makeComposeFont(const std::optional<std::string>& family, std::optional<double> size, const FontCatalog& fonts) {
    const double pointSize = size.value_or(fonts.systemFontSize());
    if (family) {
        if (auto font = fonts.font(*family, pointSize)) return *font;
    }
    return Font::system(pointSize);
}

std::vector<std::string> composeFontFamilies(const FontCatalog& fonts) { return fonts.offeredFamilies(); }

bool isNeutralTextColor(const Color& color) {
    const auto srgb = color.toSRGB();
    if (!srgb) return true;
    const auto [r, g, b, a] = *srgb;
    if (a < 0.05) return true;
    // Must precede the luminance test: a dark blue of (0, 0, 0.5) has luminance 0.036 and would
    // pass for near-black, but its spread of 0.5 marks it as a real colour. A mid grey of 0.5
    // passes this line and is still not neutral.
    if (std::max({r, g, b}) - std::min({r, g, b}) >= 0.12) return false;
    const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return luminance < 0.2 || luminance > 0.85;
}

AttributedText normalizingPastedText(const AttributedText& text, const Font& font, bool keepsColors) {
    AttributedText copy = text;
    if (copy.empty()) return copy;
    const TextRange all{0, copy.length()};
    constexpr std::uint32_t kept = FontTraits::bold | FontTraits::italic;
    copy.modifyAttributes(all, [&](TextAttributes& a) {
        // A run without a font counts as plain. Bold and italic are cleared from the target font
        // first, so a bold `font` does not embolden plain runs.
        const std::uint32_t traits = a.font ? (a.font->traits & kept) : 0;
        a.font = font.withTraits((font.traits & ~kept) | traits);
    });
    if (keepsColors) {
        copy.modifyAttributes(all, [](TextAttributes& a) {
            if (!a.foregroundColor || isNeutralTextColor(*a.foregroundColor)) a.foregroundColor = Color::textColor();
            if (a.backgroundColor && isNeutralTextColor(*a.backgroundColor)) a.backgroundColor.reset();
        });
    } else {
        copy.modifyAttributes(all, [](TextAttributes& a) {
            a.backgroundColor.reset();
            a.foregroundColor = Color::textColor();
        });
    }
    return copy;
}

}  // namespace nalvo::editor
