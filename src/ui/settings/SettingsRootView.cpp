/*
 * Shows the settings as a sidebar of sections beside a single live pane. Visibility changes,
 * outside requests and sidebar clicks all end in showPane(), which drops the old pane, marks the
 * sidebar row and builds the next widget from selection_. Because marking a row emits the same
 * signal as a click, markingRow_ separates the two. Hiding the settings clears the selection and
 * the pane, and showing them again picks a fresh start section.
 */
#include "ui/settings/SettingsRootView.h"

#include "ui/common/Accessible.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/WheelScrolling.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/SettingsSidebarRows.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <cctype>

namespace nalvo::ui {

using state::SettingsSection;

namespace {

// Makes a widget name from a title by lowering its letters: "General" gives
// "settings-row-general". Other characters, spaces included, stay as they are. The cast to
// unsigned char is required because tolower is undefined for negative values.
std::string rowName(std::string_view title) {
    std::string name = "settings-row-";
    for (char c : title) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

Gtk::Widget* makeRowContent(const SettingsSidebarRow& row) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(symbolicIconName(row.symbol));
    box->append(*image);
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(row.title));
    label->set_xalign(0);
    box->append(*label);
    return box;
}

}  // namespace

SettingsRootView::SettingsRootView(SettingsPaneContext context)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), context_(std::move(context)), detail_(Gtk::Orientation::VERTICAL) {
    set_name("settings-root");
    set_hexpand(true);
    set_vexpand(true);
    // The panes scroll under the wheel; their fields and pickers keep their values.
    keepWheelForScrolling(*this);

    auto* sidebarScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    sidebarScroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    sidebarScroll->set_size_request(sidebarWidth, -1);
    sidebarScroll->set_hexpand(false);
    sidebarScroll->add_css_class("nalvo-settings-sidebar-area");
    sidebar_.set_name("settings-sidebar");
    setAccessibleLabel(sidebar_, "Settings");
    sidebar_.add_css_class("navigation-sidebar");
    sidebar_.add_css_class("nalvo-settings-sidebar");
    sidebar_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    for (const auto& row : settingsSidebarRows()) {
        auto* listRow = Gtk::make_managed<Gtk::ListBoxRow>();
        listRow->set_name(rowName(row.title));
        listRow->set_child(*makeRowContent(row));
        setAccessibleLabel(*listRow, std::string(row.title));
        sidebar_.append(*listRow);
    }
    // Rows leave the list unselected while it is taken down: held in the lifetime.
    lifetime_ += sidebar_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        // showPane() selects rows itself through markSidebarRow(); those signals are not the
        // user's choice.
        if (markingRow_) return;
        if (!row) {
            select(std::nullopt);
            return;
        }
        // Rows were appended in the order of settingsSidebarRows(), so a row's index is also its
        // index in that table. Reordering one without the other would open the wrong pane.
        const auto index = static_cast<std::size_t>(row->get_index());
        if (index < settingsSidebarRows().size()) select(settingsSidebarRows()[index].section);
    });
    sidebarScroll->set_child(sidebar_);
    append(*sidebarScroll);
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));

    detail_.set_name("settings-detail");
    detail_.set_hexpand(true);
    detail_.set_vexpand(true);
    append(detail_);

    auto& state = context_.state;
    lifetime_ += state.showsSettings.signalChanged().connect([this] { settingsShownChanged(); });
    // A request made while the settings are hidden is not taken here. It stays in the state until
    // settingsShownChanged() takes it on the next showing.
    lifetime_ += state.requestedSettingsSection.signalChanged().connect([this] {
        if (context_.state.showsSettings.get()) honourRequest();
    });
    // Settings may already be on screen when this view is built, and no signal would tell of that.
    settingsShownChanged();
}

void SettingsRootView::settingsShownChanged() {
    if (context_.state.showsSettings.get()) {
        // Each visit starts afresh at General, or at the pane asked for.
        selection_ = settingsSelectionAfterRequest(SettingsSection::general,
                                                   context_.state.takeRequestedSettingsSection());
        showPane();
    } else {
        // Nothing lives behind the hidden settings.
        selection_ = std::nullopt;
        showPane();
    }
}

// A request for the section already selected leaves its pane alone, so whatever the user has
// entered there is not lost to a rebuild.
void SettingsRootView::honourRequest() {
    const auto next = settingsSelectionAfterRequest(selection_, context_.state.takeRequestedSettingsSection());
    if (next != selection_) select(next);
}

void SettingsRootView::select(std::optional<SettingsSection> section) {
    // The test of pane_ matters: with no pane on show, an unchanged selection must still go on to
    // build one.
    if (section == selection_ && pane_) return;
    selection_ = section;
    showPane();
}

// The pointer is cleared right after the removal, before the early return for hidden settings,
// since the managed pane may be destroyed once its parent lets go of it. Every later step can
// therefore rely on pane_ being either null or a current child of detail_.
void SettingsRootView::showPane() {
    if (pane_) detail_.remove(*pane_);
    pane_ = nullptr;
    markSidebarRow();
    if (!context_.state.showsSettings.get()) return;
    if (!selection_) {
        pane_ = Gtk::make_managed<EmptyStateView>("Select a setting", "gearshape", "Choose a category from the sidebar.");
        pane_->set_name("settings-placeholder");
    } else {
        // The pane receives context_ by reference, so it has to be the member owned by this view
        // and not a temporary.
        pane_ = SettingsPaneRegistry::make(*selection_, context_);
        const auto& row = settingsSidebarRow(*selection_);
        if (!pane_) pane_ = Gtk::make_managed<EmptyStateView>(std::string(row.title), std::string(row.symbol), "");
        // GTK reports the type name for a widget that was never given a name. Only such panes are
        // named here, and a name set by the pane itself stays. For example "settings-row-privacy"
        // loses its prefix and becomes "settings-pane-privacy".
        if (pane_->get_name().empty() || pane_->get_name() == G_OBJECT_TYPE_NAME(pane_->gobj()))
            pane_->set_name("settings-pane-" + rowName(row.title).substr(std::string("settings-row-").size()));
    }
    pane_->set_hexpand(true);
    pane_->set_vexpand(true);
    pane_->set_halign(Gtk::Align::FILL);
    pane_->set_valign(Gtk::Align::FILL);
    detail_.append(*pane_);
}

// Selecting a row emits its signal at once. Without the flag the handler would call select() while
// pane_ is still null, pass its early return and build a pane in the middle of showPane().
void SettingsRootView::markSidebarRow() {
    markingRow_ = true;
    Gtk::ListBoxRow* target = nullptr;
    if (selection_) {
        const auto rows = settingsSidebarRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].section == *selection_) target = sidebar_.get_row_at_index(static_cast<int>(i));
    }
    if (target) {
        sidebar_.select_row(*target);
    } else {
        sidebar_.unselect_all();
    }
    markingRow_ = false;
}

}  // namespace nalvo::ui
