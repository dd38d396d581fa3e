/*
 * Wraps a panel line in a GObject, so a Gio::ListStore can hold it.
 */
#include "ui/search/SearchPanelLineItem.h"

namespace nalvo::ui {

Glib::RefPtr<SearchPanelLineItem> SearchPanelLineItem::create(SearchPanelLine line) {
    return Glib::make_refptr_for_instance(new SearchPanelLineItem(std::move(line)));
}

SearchPanelLineItem::SearchPanelLineItem(SearchPanelLine line) : Glib::ObjectBase(typeid(SearchPanelLineItem)), line_(std::move(line)) {}

void SearchPanelLineItem::replace(SearchPanelLine line) {
    // An equal line emits nothing, sparing the bound row a redraw.
    if (line == line_) return;
    line_ = std::move(line);
    // Emitted after the assignment, so handlers reading line() get the new value.
    changed_.emit();
}

}  // namespace nalvo::ui
