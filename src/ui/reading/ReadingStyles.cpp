/*
 * Holds the CSS for the widgets around a shown mail and registers it, through one provider, for
 * the whole default display. Nothing here touches a widget: code elsewhere, such as
 * ThreadMessageSection, takes on a look by adding the matching nalvo- class. Calling the installer
 * again is harmless, since a static flag lets the rules in once.
 */
#include "ui/reading/ReadingStyles.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace nalvo::ui {

namespace {

// Tints are mixed with alpha() from currentColor or a named theme colour, so they follow the light
// and dark schemes. The white body is the exception: it fixes both background and text, because
// theme text could be light on white. A radius of 999px exceeds half a chip's height, so the ends
// come out fully round.
constexpr const char* kStyles = R"css(
.nalvo-reading-subject { font-weight: 600; }
.nalvo-capsule-count { padding: 3px 8px; border-radius: 999px; background: alpha(currentColor, 0.08); font-weight: 600; }
.nalvo-sender-name { font-size: 12.7pt; font-weight: 600; }
.nalvo-sender-address, .nalvo-header-date { font-size: 10.2pt; }
.nalvo-recipient-label { font-size: 9.3pt; }
.nalvo-recipient-token { font-size: 9.3pt; padding: 2px 8px; border-radius: 999px;
  background: alpha(currentColor, 0.08); box-shadow: inset 0 0 0 1px alpha(currentColor, 0.06); }
.nalvo-recipient-token:hover { background: alpha(currentColor, 0.14); box-shadow: inset 0 0 0 1px alpha(currentColor, 0.12); }
.nalvo-recipient-token label { opacity: 0.85; }
.nalvo-more-chip { font-size: 9.3pt; padding: 2px 8px; min-height: 0; border-radius: 999px;
  color: @accent_color; background: alpha(@accent_color, 0.14); }
menubutton.nalvo-tracker-badge { margin-left: 6px; }
menubutton.nalvo-tracker-badge > button { font-size: 8.5pt; font-weight: 500; color: @success_color; padding: 1px 6px;
  min-height: 0; border-radius: 999px; background: alpha(@success_color, 0.12); }
.nalvo-trim-toggle { font-weight: 600; padding: 0 8px; min-height: 0; border-radius: 6px; background: alpha(currentColor, 0.06); }
.nalvo-white-body { background: white; color: black; border-radius: 8px; padding: 12px; }
.nalvo-folded-pill { padding: 4px 10px; border-radius: 999px; background: alpha(currentColor, 0.06); font-weight: 600; }
.nalvo-stepper { padding: 4px 6px; border-radius: 999px; background: @popover_bg_color;
  box-shadow: inset 0 0 0 0.5px alpha(currentColor, 0.15), 0 2px 6px alpha(black, 0.12); }
.nalvo-stepper button { min-width: 22px; min-height: 20px; padding: 0; }
.nalvo-stepper-position { padding: 0 2px; }
.nalvo-check-badge { padding: 2px 7px; border-radius: 999px; font-weight: 500; }
.nalvo-check-good { color: @success_color; background: alpha(@success_color, 0.12); }
.nalvo-check-bad { color: @error_color; background: alpha(@error_color, 0.12); }
.nalvo-check-neutral { color: alpha(currentColor, 0.55); background: alpha(currentColor, 0.12); }
.nalvo-source-summary { padding: 12px 16px; }
.nalvo-source-text { font-size: 10.2pt; }
)css";

}  // namespace

void installReadingStyles() {
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    // The flag is set after this check, so a call made before a display exists adds nothing and
    // leaves a later call free to install the rules.
    if (!display) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kStyles);
    // Application priority places these rules above the theme's and below the user's own
    // stylesheet.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace nalvo::ui
