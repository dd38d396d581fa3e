/*
 * Shows the mailbox title beside the profile icons and a menu button of quick filters. Control
 * runs in a circle: a menu entry activates an action of the `listfilter` group, the action changes
 * the filters in the state, and `refresh` copies the state back into the title, check marks, icon
 * and tooltip. The widget keeps no list of the active filters itself. The constructor ends with a
 * first `refresh`; later ones are up to the caller.
 */
#include "ui/list/MailboxHeaderTitle.h"

#include "state/AppState.h"
#include "ui/main/ProfileSwitcher.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/list/ListTexts.h"
#include "ui/common/Tooltip.h"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>

namespace nalvo::list {

MailboxHeaderTitle::MailboxHeaderTitle(state::AppState& state)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), state_(state), actions_(Gio::SimpleActionGroup::create()) {
    set_name("mailbox-header-title");
    set_margin_start(12);
    set_valign(Gtk::Align::CENTER);
    title_.set_name("mailbox-title");
    title_.add_css_class("nalvo-mailbox-title");
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    append(title_);
    append(*Gtk::make_managed<ui::ProfileIconBar>(state_.profiles(), state_.preferences(), 22));

    auto menu = Gio::Menu::create();
    auto toggles = Gio::Menu::create();
    for (const auto filter : state::allMessageListFilters) {
        const std::string name(state::rawText(filter));
        auto action = Gio::SimpleAction::create_bool(name, false);
        // With a handler connected, GIO no longer flips a boolean action by itself, so the check
        // mark moves only when `refresh` sets the action's state.
        action->signal_activate().connect(
            [this, filter](const Glib::VariantBase&) { state_.mailboxList().toggleMessageListFilter(filter); });
        actions_->add_action(action);
        toggles->append(std::string(state::title(filter)), "listfilter." + name);
    }
    menu->append_section(toggles);
    auto clear = Gio::Menu::create();
    actions_->add_action("clear", [this] { state_.mailboxList().setMessageListFilters({}); });
    clear->append("Clear Filters", "listfilter.clear");
    menu->append_section(clear);
    // The group name has to match the `listfilter.` prefix in the entries' action names, or the
    // entries find no action and stay insensitive.
    insert_action_group("listfilter", actions_);

    filterButton_.set_name("list-filter-button");
    filterButton_.set_menu_model(menu);
    filterButton_.set_has_frame(false);
    filterButton_.set_always_show_arrow(false);
    filterIcon_.set_pixel_size(16);
    filterButton_.set_child(filterIcon_);
    append(filterButton_);
    refresh();
}

void MailboxHeaderTitle::refresh() {
    title_.set_text(state_.mailboxList().mailboxTitle());
    filterButton_.set_visible(state_.preferences().showMessageListFilter.get());
    const auto active = state_.mailboxList().activeMessageListFilters();
    std::vector<std::string> titles;
    for (const auto filter : state::allMessageListFilters) {
        const bool on = active.contains(filter);
        if (on) titles.emplace_back(state::title(filter));
        // Setting the state directly activates nothing, so this does not toggle the filter again.
        if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(std::string(state::rawText(filter)))))
            action->set_state(Glib::Variant<bool>::create(on));
    }
    if (auto clear = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action("clear")))
        clear->set_enabled(!active.empty());
    const std::string symbol = active.empty() ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill";
    filterIcon_.set_from_icon_name(ui::symbolicIconName(symbol));
    // Each branch also removes the other one's class, so repeated calls leave exactly one of the
    // two.
    if (active.empty()) {
        filterIcon_.remove_css_class("accent");
        filterIcon_.add_css_class("dim-label");
    } else {
        filterIcon_.remove_css_class("dim-label");
        filterIcon_.add_css_class("accent");
    }
    const auto summary = filterSummaryText(titles);
    ui::setTooltip(filterButton_, summary);
    // The button holds only an icon, so screen readers get the summary as its label; -1 ends the
    // property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(filterButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, summary.c_str(), -1);
}

}  // namespace nalvo::list
