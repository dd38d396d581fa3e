/*
 * Draws one line of the search panel in a row widget that is used again for other lines. bind()
 * stores an item, follows its change signal and draws it through show(), which runs again on each
 * change until unbind() drops both the item and the signal. The highlight comes separately through
 * setHighlight(), and a released click hands the bound line's index to the callback.
 */
#include "ui/search/SearchPanelRowView.h"

#include "viewrules/common/SymbolIcons.h"
#include "ui/common/Tooltip.h"

#include <gtkmm/gestureclick.h>

namespace nalvo::ui {

namespace {

void oneLine(Gtk::Label& label) {
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_single_line_mode(true);
    label.set_xalign(0);
}

}  // namespace

SearchPanelRowView::SearchPanelRowView(std::function<void(std::int64_t)> activate)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), activate_(std::move(activate)) {
    add_css_class("nalvo-search-row");
    symbol_.set_pixel_size(16);
    symbol_.set_size_request(18, -1);
    symbol_.add_css_class("dim-label");
    oneLine(title_);
    oneLine(sender_);
    sender_.add_css_class("nalvo-search-sender");
    oneLine(detail_);
    detail_.add_css_class("dim-label");
    detail_.set_hexpand(true);
    trailing_.add_css_class("dim-label");
    trailing_.add_css_class("caption");
    trailing_.set_margin_start(8);
    append(symbol_);
    append(title_);
    append(senderLimit_);
    append(detail_);
    append(trailing_);

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) {
        // The item is looked up at click time, since the row may have been bound to another line
        // after it was built. A line without an index does nothing.
        if (!item_ || !item_->line().index || !activate_) return;
        activate_(*item_->line().index);
    });
    add_controller(click);
}

void SearchPanelRowView::bind(const Glib::RefPtr<SearchPanelLineItem>& item) {
    // A reused row must let go of the old item's signal first, or changes to that item would go on
    // redrawing this row.
    changed_.disconnect();
    item_ = item;
    if (item_) changed_ = item_->signalChanged().connect([this] { show(); });
    show();
}

void SearchPanelRowView::unbind() {
    changed_.disconnect();
    item_.reset();
    remove_css_class("highlighted");
}

void SearchPanelRowView::setHighlight(std::optional<std::int64_t> highlight) {
    // The middle test matters when nothing is highlighted: two empty optionals compare equal, so a
    // line without an index would light up.
    const bool on = item_ && item_->line().index && item_->line().index == highlight;
    if (on) add_css_class("highlighted");
    else remove_css_class("highlighted");
}

// Classes and visibilities that depend on the kind are set both ways, because the row may still
// carry the look of the line it showed before.
void SearchPanelRowView::show() {
    if (!item_) return;
    const auto& line = item_->line();
    const bool header = line.kind == SearchPanelLine::Kind::messagesHeader;
    const bool message = line.kind == SearchPanelLine::Kind::message;
    set_name(header ? "search-panel-header" : "search-panel-row");
    if (header) {
        add_css_class("nalvo-search-header");
        remove_css_class("nalvo-search-row");
    } else {
        add_css_class("nalvo-search-row");
        remove_css_class("nalvo-search-header");
    }
    if (header && !line.headerFollowsRows) add_css_class("first");
    else remove_css_class("first");
    symbol_.set_visible(!header);
    if (!header) symbol_.set_from_icon_name(symbolicIconName(line.symbol));
    // Mail texts reach plain-text setters only.
    title_.set_visible(!message);
    senderLimit_.set_visible(message);
    (message ? sender_ : title_).set_text(line.title);
    if (line.kind == SearchPanelLine::Kind::clearRecent) title_.add_css_class("dim-label");
    else title_.remove_css_class("dim-label");
    // The label stays visible even when empty: it is the expanding child that pushes the trailing
    // text to the far end.
    detail_.set_text(line.detail.value_or(""));
    // An empty line is nothing to read; it keeps its place in the row.
    gtk_accessible_update_state(GTK_ACCESSIBLE(detail_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, detail_.get_text().empty(),
                                -1);
    trailing_.set_visible(line.trailing.has_value());
    trailing_.set_text(line.trailing.value_or(""));
    if (line.kind == SearchPanelLine::Kind::command) trailing_.add_css_class("monospace");
    else trailing_.remove_css_class("monospace");
    // A row shows other lines in turn: a tooltip it no longer has is cleared (the
    // helper skips one already set).
    if (!line.tooltip.empty() || get_has_tooltip()) ui::setTooltip(*this, line.tooltip);
    // A title "Work" with the detail "Today" is read as "Work, Today"; the trailing text is not
    // part of it.
    const std::string accessible = line.detail ? line.title + ", " + *line.detail : line.title;
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible.c_str(), -1);
}

}  // namespace nalvo::ui
