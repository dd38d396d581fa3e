#pragma once

namespace nalvo::ui {

// From now on, whenever a menu or popover opens, the tooltip under the pointer goes
// and stays away until it closes: GTK leaves it shown above the popover's first
// items. Process-wide; call once on the main thread (more calls do nothing).
void hideTooltipsWhilePopoversShow();

}  // namespace nalvo::ui
