#include "ui/common/Tooltip.h"

#include <cstring>

namespace nalvo::ui {

void setTooltip(GtkWidget* widget, const char* text) {
    const char* shown = gtk_widget_get_tooltip_text(widget);
    if (shown && text && std::strcmp(shown, text) == 0) return;
    const bool quiet = gtk_widget_get_visible(widget) && !gtk_widget_get_mapped(widget);
    if (quiet) gtk_widget_set_visible(widget, false);
    gtk_widget_set_tooltip_text(widget, text);
    if (quiet) gtk_widget_set_visible(widget, true);
}

}  // namespace nalvo::ui
