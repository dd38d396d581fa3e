#pragma once

#include "gmail/TokenStore.h"
#include "state/AppStateFixture.h"
#include "support/PropertyWriter.h"
#include "support/ui/UiTest.h"

#include <adwaita.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nalvo::ui::testing {

// A state object over a real store with two signed-in accounts (tokens in a
// keyring of the process), and a window to host one settings pane.
class SettingsPanesFixture : public state::testing::AppStateFixture {
protected:
    void SetUp() override {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL());
        preferences = dependencies.preferences;
        dependencies.tokenStore = &tokens;
        state = std::make_unique<state::AppState>(std::move(dependencies));
        std::vector<model::MailAccount> list;
        for (const char* email : {"ann@example.com", "bob@example.com"}) {
            model::MailAccount account;
            account.id = UUID::random();
            account.email = email;
            account.colorName = list.empty() ? "teal" : "orange";
            account.sortOrder = static_cast<std::int64_t>(list.size());
            state->accountStore().upsertAccount(account);
            tokens.saveTokens({"access-" + account.email, "refresh-" + account.email, Instant::now()}, account.id);
            list.push_back(account);
        }
        state::PropertyWriter::set(state->accountList().accounts, list);
        ann = list[0];
        bob = list[1];
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 720);
    }

    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
        AppStateFixture::TearDown();
    }

    // Shows `view` as the window's content and waits until it is laid out.
    template <class View>
    View& host(View* view) {
        window->set_child(*view);
        window->present();
        EXPECT_TRUE(test::ui::waitUntil([&] { return view->get_width() > 0; }));
        return *view;
    }
    // Runs deferred work (idle handlers) and lets the window paint what it changed.
    void settle() {
        test::ui::drainEvents();
        if (window && window->get_mapped()) {
            EXPECT_TRUE(test::ui::waitForFrames(*window));
        }
    }

    // A click as the button reports it, without the pointer.
    static void press(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

    template <class W = Gtk::Widget>
    W* find(const std::string& name) {
        return dynamic_cast<W*>(test::ui::findByName(*window, name));
    }

    void screenshotsLightAndDark(const std::string& name) {
        settle();
        EXPECT_FALSE(test::ui::saveScreenshot(*window, name + "-light").empty());
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
        settle();
        EXPECT_FALSE(test::ui::saveScreenshot(*window, name + "-dark").empty());
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
    }

    std::optional<model::MailAccount> stored(const UUID& id) { return state->accountList().accountWithID(id); }

    gmail::InMemoryTokenStore tokens;
    model::MailAccount ann, bob;
    std::unique_ptr<Gtk::Window> window;
};

}  // namespace nalvo::ui::testing
