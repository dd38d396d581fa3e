#include "SettingsPanesFixture.h"

#include "ui/main/MainWindowView.h"
#include "ui/settings/ProfilesSettingsView.h"
#include "ui/settings/SettingsRootView.h"
#include "ui/settings/TemplatesPane.h"
#include "viewrules/settings/SettingsSidebarRows.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>

namespace nalvo::ui {
namespace {

using test::ui::waitUntil;

// The settings in the main window, as the user opens them from the sidebar's gear.
class SettingsWidth : public testing::SettingsPanesFixture {
protected:
    void SetUp() override {
        SettingsPanesFixture::SetUp();
        editor::MailTemplate reply;
        reply.name = "Thanks for getting in touch with the Research Department";
        reply.shortcut = "thanks";
        reply.subject = "Re: your question about the quarterly research programme";
        state->preferences().assign(&state::PreferencesState::templates, std::vector{reply});
        state::MailProfile work;
        work.name = "Work and everything around the Research Department";
        work.accountEmails = {ann.email, bob.email};
        work.workingHours = state::MailProfile::WorkingHours{};
        work.workingHours->isEnabled = true;
        state->profiles().setProfiles({work});
    }

    // Every mapped widget under `widget` whose right edge lies past the right edge of
    // the scroll view (or window) it shows in, as "name (type) ends at x, past y".
    static void pastRightEdge(Gtk::Window& window, Gtk::Widget& widget, double visibleRight,
                              std::vector<std::string>& found) {
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            // Scrollbars are the scroll view's own furniture.
            if (!child->get_mapped() || child->get_width() <= 0 || GTK_IS_SCROLLBAR(child->gobj())) continue;
            graphene_rect_t bounds;
            if (!gtk_widget_compute_bounds(child->gobj(), GTK_WIDGET(window.gobj()), &bounds)) continue;
            const double right = bounds.origin.x + bounds.size.width;
            if (right > visibleRight + 0.5)
                found.push_back(std::string(child->get_name()) + " (" + G_OBJECT_TYPE_NAME(child->gobj()) +
                                ") ends at " + std::to_string(right) + ", past " + std::to_string(visibleRight));
            const bool viewport = GTK_IS_SCROLLED_WINDOW(child->gobj()) || GTK_IS_VIEWPORT(child->gobj());
            pastRightEdge(window, *child, viewport ? std::min(visibleRight, right) : visibleRight, found);
        }
    }

    MainWindowView* view = nullptr;
    SettingsRootView* root = nullptr;
};

// From the window's minimum to a wide one, and narrower than it asks for (a tiling
// desktop), the panes of the settings show whole beside the sections: no control
// runs past the window's edge or its scroll view's, and nothing is left to scroll
// sideways to.
TEST_F(SettingsWidth, EveryPaneShowsWholeFromTheNarrowestWindowToAWideOne) {
    MainWindowView::Options options;
    options.makeSettingsView = [this] {
        SettingsPaneContext context{*state};
        context.openURL = [](const std::string&) {};
        context.files = {};
        context.autostartFolder = dir.path() / "autostart";
        context.program = "/usr/bin/nalvo";
        context.releaseNotes = [] { return std::string("## 1.0.0\n\n- Everything is new in this first release.\n"); };
        context.installedVersion = "1.0.0";
        root = Gtk::make_managed<SettingsRootView>(std::move(context));
        return root;
    };
    view = Gtk::make_managed<MainWindowView>(state.get(), std::move(options));
    window->set_child(*view);
    view->attachToWindow(*window);
    window->set_default_size(1400, 760);
    window->present();
    ASSERT_TRUE(waitUntil([&] { return view->innerPane().get_width() > 0; }));
    // As the sidebar's gear opens them.
    state->showSettings();
    ASSERT_TRUE(waitUntil([&] { return root && root->pane() && root->pane()->get_mapped(); }));

    struct Case {
        const char* name;
        int width;           // 1: as narrow as the window goes by itself
        bool throughServer;  // narrower than the window asks for, as a tiling desktop makes it
        bool sidebar, list;  // which columns stay beside the settings
    };
    for (const auto& each : {Case{"narrowest", 1, false, false, true}, Case{"960", 960, false, false, true},
                             Case{"878", 878, true, false, true}, Case{"760", 760, true, false, false},
                             Case{"1400", 1400, true, true, true}}) {
        SCOPED_TRACE(each.name);
        if (each.throughServer) {
            ASSERT_TRUE(test::ui::resizeThroughServer(*window, each.width, 760));
        } else {
            window->set_default_size(each.width, 760);
            int least = 0, natural = 0, ignored = 0;
            window->measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
            // The settings do not make the window grow.
            const int expected = std::max(each.width, least);
            if (each.width > 1) {
                EXPECT_LE(least, each.width);
            }
            ASSERT_TRUE(waitUntil([&] { return std::abs(window->get_width() - expected) <= 20; }))
                << window->get_width() << " for " << expected;
        }
        const auto surfaceWidth = [&] { return window->get_surface()->get_width(); };
        ASSERT_TRUE(waitUntil([&] { return window->get_width() <= surfaceWidth(); }))
            << window->get_width() << " in a window " << surfaceWidth() << " wide";
        ASSERT_TRUE(waitUntil([&] { return view->isSidebarHidden() == !each.sidebar; }));
        EXPECT_EQ(view->isListFolded(), !each.list);
        for (const auto& row : settingsSidebarRows()) {
            SCOPED_TRACE(std::string(row.title));
            root->select(row.section);
            ASSERT_TRUE(waitUntil([&] { return root->pane() && root->pane()->get_mapped(); }));
            // The lists open their first entry, so their editors show too.
            if (auto* profiles = dynamic_cast<ProfilesSettingsView*>(root->pane()))
                profiles->select(state->preferences().profiles.get().front().id);
            if (auto* templates = dynamic_cast<TemplatesPane*>(root->pane()))
                templates->toggleSelection(state->preferences().templates.get().front().id);
            ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
            settle();
            // The sections keep their fixed width beside the pane.
            EXPECT_TRUE(root->get_mapped());
            EXPECT_EQ(test::ui::findByName(*root, "settings-sidebar")->get_parent()->get_parent()->get_width(),
                      SettingsRootView::sidebarWidth);
            std::vector<std::string> past;
            pastRightEdge(*window, *window, surfaceWidth(), past);
            // The named widgets first: they say which row it is.
            std::stable_partition(past.begin(), past.end(),
                                  [](const std::string& line) { return line.rfind("gtkmm__", 0) != 0 && line.rfind("Gtk", 0) != 0; });
            std::string all;
            for (std::size_t i = 0; i < past.size() && i < 12; ++i) all += past[i] + "\n";
            EXPECT_TRUE(past.empty()) << "window " << surfaceWidth() << ", pane " << root->pane()->get_width()
                                      << " wide:\n"
                                      << all;
            if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(root->pane())) {
                auto sideways = scroller->get_hadjustment();
                EXPECT_LE(sideways->get_upper(), sideways->get_page_size() + 0.5);
            }
            if (row.section == state::SettingsSection::general ||
                row.section == state::SettingsSection::notifications ||
                row.section == state::SettingsSection::profiles)
                screenshotsLightAndDark("settings-width-" + std::string(each.name) + "-" +
                                        std::string(row.title));
        }
    }

    // Closed at 960, the three columns come back: the settings no longer count.
    ASSERT_TRUE(test::ui::resizeThroughServer(*window, 960, 760));
    state->leaveSettings();
    EXPECT_TRUE(waitUntil([&] { return !view->isNarrow() && !view->isSidebarHidden() && !view->isListFolded(); }))
        << view->threeColumnWidth();
}

}  // namespace
}  // namespace nalvo::ui
