#pragma once

#include "support/PropertyWriter.h"
#include "support/ui/UiTest.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/settings/SettingsRootView.h"

#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>

#include <string>

namespace nalvo::ui::testing {

// The settings view in a window of its own over a fresh state object.
class SettingsFixture : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        make();
    }

    SettingsRootView& showSettingsView(int width = 900, int height = 640) {
        root = Gtk::make_managed<SettingsRootView>(SettingsPaneContext{*state});
        window = &showWindow("settings", root, width, height);
        return *root;
    }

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
};

}  // namespace nalvo::ui::testing
