#pragma once

#include "app/NalvoApp.h"
#include "gmail/TokenStore.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "support/StandInOAuth.h"
#include "support/StatefulGmailServer.h"
#include "support/TempDir.h"
#include "support/ui/UiTest.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::app::testing {

// The title bar's close button (×) of a window; null when it shows none.
inline Gtk::Widget* titleBarCloseButton(Gtk::Widget& root) {
    std::vector<Gtk::Widget*> pending{&root};
    while (!pending.empty()) {
        auto* widget = pending.back();
        pending.pop_back();
        if (GTK_IS_BUTTON(widget->gobj()) && widget->has_css_class("close") && widget->get_mapped()) return widget;
        for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling()) pending.push_back(child);
    }
    return nullptr;
}

// A keyring slow to answer for one account: its reads wait until let through.
class SlowKeyring final : public gmail::TokenStore {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false;
        bool open = false;
        void release() {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
        bool isHolding() {
            std::lock_guard lock(mutex);
            return waiting && !open;
        }
    };
    SlowKeyring(std::unique_ptr<gmail::TokenStore> inner, std::string slowAccount, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), slowAccount_(std::move(slowAccount)), gate_(std::move(gate)) {}
    void save(std::string_view secret, std::string_view account, std::string_view key) override {
        inner_->save(secret, account, key);
    }
    std::optional<std::string> read(std::string_view account, std::string_view key) override {
        if (account == slowAccount_) {
            std::unique_lock lock(gate_->mutex);
            gate_->waiting = true;
            gate_->changed.notify_all();
            gate_->changed.wait(lock, [this] { return gate_->open; });
        }
        return inner_->read(account, key);
    }
    void remove(std::string_view account, std::string_view key) override { inner_->remove(account, key); }

private:
    std::unique_ptr<gmail::TokenStore> inner_;
    std::string slowAccount_;
    std::shared_ptr<Gate> gate_;
};

// The real application over temporary folders, the stateful stand-in Gmail and the
// stand-in sign-in, with tokens kept in memory.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        // The stand-in Gmail takes the tokens the stand-in sign-in hands out, and a fixed one.
        gmail.setAccessTokenCheck(
            [this](const std::string& token) { return token == "test-access-token" || oauth.issuedAccessToken(token); });
        wrapperWarnings_ = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &failOnSecondWrapper, nullptr);
    }
    ~ShellFixture() override {
        // The program ends while its warnings still count.
        app.reset();
        g_log_remove_handler(nullptr, wrapperWarnings_);
    }

    // A second C++ wrapper for a C object whose wrapper was deleted: something reached
    // a widget or window after its owner freed it, which fails the test.
    static void failOnSecondWrapper(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (message && std::string_view(message).find("2nd C++ wrapper") != std::string_view::npos) {
#if defined(__SANITIZE_ADDRESS__)
            __sanitizer_print_stack_trace();  // where the freed object was reached
#endif
            ADD_FAILURE() << message;
        }
        g_log_default_handler(domain, level, message, nullptr);
    }

    Glib::RefPtr<NalvoApp> makeApp(Gio::Application::Flags flags = Gio::Application::Flags::NON_UNIQUE) {
        NalvoApp::Options options;
        options.flags = flags;
        options.setup = [this] {
            ServiceSetup setup;
            setup.folders = folders;
            setup.oauth = oauth.settings();
            setup.credentials = oauth.credentials();
            setup.gmailBaseURL = gmail.apiBaseURL();
            auto store = std::make_unique<gmail::InMemoryTokenStore>();
            for (const auto& [accountID, seeded] : seededTokens) store->saveTokens(seeded, accountID);
            tokens = store.get();
            setup.tokenStore = wrapTokenStore ? wrapTokenStore(std::move(store)) : std::move(store);
            setup.browser = oauth.approvingBrowser();
            setup.updateFeedURL = updateFeedURL;
            setup.hooks = presetHooks;
            return setup;
        };
        app = NalvoApp::create(std::move(options));
        return app;
    }

    // An account in the database before the program starts; `lastSyncAt` when an
    // earlier run synced it.
    model::MailAccount seedAccount(const std::string& email, std::optional<Instant> lastSyncAt = std::nullopt) {
        model::MailAccount account;
        account.lastSyncAt = lastSyncAt;
        account.id = UUID::random();
        account.email = email;
        account.colorName = "blue";
        account.provider = "gmail";
        account.createdAt = Instant::now();
        store::AccountStore(store::sharedDatabase(folders)).upsertAccount(account);
        return account;
    }

    // The same, signed in: tokens the stand-in server takes, good for an hour.
    model::MailAccount seedSignedInAccount(const std::string& email) {
        auto account = seedAccount(email);
        seededTokens[account.id] = {"test-access-token", "refresh", Instant::now() + std::chrono::hours(1)};
        return account;
    }

    state::AppState& state() { return *app->appState(); }

    // A new, empty compose window, as the program opens it; null when none opened.
    Gtk::Window* openBlankCompose() {
        state::ComposeDraft draft;
        draft.id = UUID::random();
        state().compose().openComposeWindow(draft);
        return app->windows().find({WindowRole::compose, draft.id});
    }

    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    test::StandInOAuth oauth;
    test::StatefulGmailServer gmail{"test-access-token", "ada@example.com"};
    gmail::InMemoryTokenStore* tokens = nullptr;
    // Tokens the keyring holds before the program starts.
    std::map<UUID, gmail::AuthTokens> seededTokens;
    std::string updateFeedURL;  // none: update checks unavailable, as in the default build
    // The keyring as the program sees it, made of the in-memory one (`tokens`).
    std::function<std::unique_ptr<gmail::TokenStore>(std::unique_ptr<gmail::TokenStore>)> wrapTokenStore;
    // Desktop hooks the program keeps instead of its own (printing, sharing, save dialogs).
    state::AppState::PlatformHooks presetHooks;
    Glib::RefPtr<NalvoApp> app;

private:
    guint wrapperWarnings_ = 0;
};

}  // namespace nalvo::app::testing
