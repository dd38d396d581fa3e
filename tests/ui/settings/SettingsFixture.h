/*
 * Puts a SettingsRootView in a window and lets tests find, flip and read its widgets by name.
 * SetUp makes the state; showSettingsView or openPane then builds the view and fills root and
 * window, which the lookups and screenshots read, so one of the two has to come first. The section
 * to open is asked of the state, not of the view, and links the view opens are collected in
 * openedURLs.
 */
#pragma once

#include "support/PropertyWriter.h"
#include "support/ui/UiTest.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/common/FormLabelRow.h"
#include "ui/settings/SettingsRootView.h"

#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nalvo::ui::testing {

// The settings view in a window of its own over a fresh state object.
class SettingsFixture : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        make();
    }

    // A context that reaches nothing outside the test: no browser, no desktop choosers,
    // an autostart folder of the test's own.
    SettingsPaneContext testContext() {
        SettingsPaneContext context{*state};
        // The lambda holds this fixture's address, so the context and a view built from it must
        // not outlive the fixture.
        context.openURL = [this](const std::string& url) { openedURLs.push_back(url); };
        context.files = {};
        context.autostartFolder = dir.path() / "autostart";
        context.program = "/usr/bin/nalvo";
        context.releaseNotes = [] { return std::string(); };
        context.installedVersion = "1.0.0";
        return context;
    }

    SettingsRootView& showSettingsView(int width = 900, int height = 640) {
        return showSettingsView(testContext(), width, height);
    }
    SettingsRootView& showSettingsView(SettingsPaneContext context, int width = 900, int height = 640) {
        // A later call points root and window at the new view, and the lookups then search that
        // one.
        root = Gtk::make_managed<SettingsRootView>(std::move(context));
        window = &showWindow("settings", root, width, height);
        return *root;
    }
    // Settings open at `section`, its pane on screen.
    Gtk::Widget& openPane(state::SettingsSection section, std::optional<SettingsPaneContext> context = std::nullopt) {
        // The request is put in the state first, so the view finds it when it is built.
        state->showSettings(section);
        showSettingsView(context ? std::move(*context) : testContext());
        EXPECT_TRUE(test::ui::waitUntil([&] { return root->pane() && root->pane()->get_mapped(); }));
        return *root->pane();
    }

    // Screenshots of the pane scrolled to its end, light and dark.
    void screenshotPaneEnd(const std::string& name) {
        auto* page = dynamic_cast<Gtk::ScrolledWindow*>(root->pane());
        ASSERT_NE(page, nullptr);
        auto adjustment = page->get_vadjustment();
        // A pane that fits its window fails at this wait: it has no end to scroll to.
        ASSERT_TRUE(test::ui::waitUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
        // The furthest scroll position is the upper bound less one page: content 1500 high in a
        // page of 640 stops at 860.
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        screenshotLightAndDark(*window, name);
    }

    template <class W>
    W& find(const std::string& name) {
        // A widget of another type under this name counts as missing too, since the cast gives
        // null.
        auto* found = dynamic_cast<W*>(test::ui::findByName(*root, name));
        if (!found) throw std::runtime_error("no widget " + name);
        return *found;
    }
    // Flips a described toggle as a click would.
    void flip(const std::string& name) {
        auto& toggle = find<DescribedToggleRow>(name).row().toggle();
        toggle.set_active(!toggle.get_active());
    }
    bool isOn(const std::string& name) { return find<DescribedToggleRow>(name).row().toggle().get_active(); }
    // This and isShown take the parents into account: a widget in an insensitive or hidden
    // container reads as false.
    bool isEnabled(const std::string& name) { return find<Gtk::Widget>(name).is_sensitive(); }
    bool isShown(const std::string& name) { return find<Gtk::Widget>(name).is_visible(); }

    Gtk::ListBoxRow* sidebarRow(const std::string& name) {
        return dynamic_cast<Gtk::ListBoxRow*>(test::ui::findByName(*root, "settings-row-" + name));
    }
    Gtk::ListBoxRow* selectedRow() {
        auto* list = dynamic_cast<Gtk::ListBox*>(test::ui::findByName(*root, "settings-sidebar"));
        return list ? list->get_selected_row() : nullptr;
    }
    std::string paneName() { return root->pane() ? std::string(root->pane()->get_name()) : std::string(); }

    SettingsRootView* root = nullptr;
    Gtk::Window* window = nullptr;
    std::vector<std::string> openedURLs;
};

}  // namespace nalvo::ui::testing
