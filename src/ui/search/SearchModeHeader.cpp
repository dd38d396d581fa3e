/*
 * Shows the active search above the message list and keeps that display in step with the search
 * state. The constructor builds the widgets once and subscribes to three state properties; a
 * change in one of them runs refresh(), which reads all three again instead of patching a single
 * widget. Clicks go the other way, into the search state or the mailbox list, and the widgets
 * follow from the signals.
 */
#include "ui/search/SearchModeHeader.h"

#include "state/MailboxList.h"
#include "state/SearchState.h"
#include "viewrules/common/SymbolIcons.h"
#include "ui/common/Tooltip.h"

#include <algorithm>

namespace nalvo::ui {

SearchModeHeader::SearchModeHeader(state::SearchState& search, state::MailboxList& list)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), search_(search), list_(list),
      close_("Close Search (Esc)", "xmark.circle.fill", false, [this] { closeSearch(); }) {
    set_name("search-mode-header");
    set_margin_start(12);
    set_margin_end(6);
    set_valign(Gtk::Align::CENTER);
    title_.set_name("search-mode-title");
    title_.add_css_class("nalvo-mailbox-title");
    append(title_);

    chipSymbol_.set_from_icon_name(symbolicIconName("magnifyingglass"));
    chipSymbol_.add_css_class("dim-label");
    chipText_.set_name("search-chip-text");
    chipText_.set_ellipsize(Pango::EllipsizeMode::END);
    chipText_.set_single_line_mode(true);
    chipText_.set_xalign(0);
    chipContent_.append(chipSymbol_);
    chipContent_.append(chipText_);
    chip_.set_child(chipContent_);
    chip_.set_name("search-query-chip");
    chip_.add_css_class("nalvo-search-chip");
    chip_.set_has_frame(false);
    ui::setTooltip(chip_, "Edit Search");
    chip_.signal_clicked().connect([this] { search_.openSearchPanel(); });
    chipWidth_.set_hexpand(false);
    append(chipWidth_);

    spinner_.set_name("search-mode-spinner");
    append(spinner_);
    close_.set_name("close-search");
    append(close_);

    for (auto* signal :
         {&search_.searchQuery.signalChanged(), &search_.showsSearchPanel.signalChanged(),
          &search_.isSearchingRemotely.signalChanged()})
        lifetime_ += signal->connect([this] { refresh(); });
    // The signals report only later changes, so this call fills in the chip text and visibility
    // for the state at construction.
    refresh();
}

void SearchModeHeader::refresh() {
    const std::string& query = search_.searchQuery.get();
    // The query is mail text: a plain-text setter only.
    const std::string shown = query.empty() ? "Search mail\u2026" : query;
    chipText_.set_text(shown);
    // A header bar gives its items their least width: the chip asks for room for a short
    // query whole; a longer one is cut, and the chip never passes 360.
    const auto characters = g_utf8_strlen(shown.c_str(), static_cast<gssize>(shown.size()));
    // The count is in characters, not bytes: the 12-character placeholder asks for 12 although its
    // ellipsis takes three bytes, and a 40-character query asks for 24.
    chipText_.set_width_chars(static_cast<int>(std::clamp<glong>(characters, 1, 24)));
    if (query.empty()) chipText_.add_css_class("dim-label");
    else chipText_.remove_css_class("dim-label");
    const bool controls = !search_.showsSearchPanel.get();
    chipWidth_.set_visible(controls);
    close_.set_visible(controls);
    // A remote search still running while the panel is open leaves this spinner hidden and
    // stopped; closing the panel triggers another refresh that shows it.
    const bool searching = controls && search_.isSearchingRemotely.get();
    spinner_.set_visible(searching);
    spinner_.set_spinning(searching);
}

void SearchModeHeader::closeSearch() {
    search_.endSearch(true);
    list_.reloadMailbox();
}

}  // namespace nalvo::ui
