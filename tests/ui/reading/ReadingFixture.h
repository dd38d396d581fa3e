#pragma once

#include "model/StableMessageID.h"
#include "render/WebViewFactory.h"
#include "render/core/ImageAddressPolicy.h"
#include "state/SyncStateFixture.h"
#include "support/TempDir.h"
#include "support/ui/UiTest.h"

#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace nalvo::ui::testing {

// The web view factory of this test program (image fetches of public addresses only).
inline render::WebViewFactory& readingFactory() {
    static test::TempDir* folder = new test::TempDir();
    static render::WebViewFactory* factory = [] {
        render::RemoteImageFetcherOptions options;
        options.addressPolicy = [](std::string_view, std::string_view address) {
            return render::isPublicAddress(address);
        };
        render::WebViewFactory::Options factoryOptions;
        factoryOptions.fetcher = std::make_shared<render::RemoteImageFetcher>(options);
        factoryOptions.filterStoreFolder = folder->path() / "filters";
        return new render::WebViewFactory(std::move(factoryOptions));
    }();
    return *factory;
}

// A state object over the stand-in Gmail with one account, and a window.
class ReadingFixture : public state::testing::SyncStateFixture {
protected:
    void SetUp() override {
        make();
        account = addAccount("me@example.com");
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 760);
    }

    void TearDown() override {
        window.reset();
        test::ui::waitUntil([] { return false; }, std::chrono::milliseconds(20));
        SyncStateFixture::TearDown();
    }

    // Iterates the main context and the state's scheduler until `done` holds.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return test::ui::waitUntil(
            [&] {
                scheduler.runPending();
                return done();
            },
            timeout);
    }

    std::string add(const std::string& raw, std::vector<std::string> labels = {"INBOX"},
                    std::optional<std::string> thread = {}) {
        test::GmailAddOptions options;
        options.labelIds = std::move(labels);
        options.threadId = std::move(thread);
        options.internalDateMs = 1704067200000 + std::int64_t{++counter} * 60'000;
        return server.model().addMessage(raw, options);
    }

    void syncInbox() {
        run(state->syncAllInboxes());
        state->reloadMailbox();
        server.clearRequests();
    }

    model::MailMessage stored(const std::string& gmailId) const {
        auto message = state->messageStore().fetchMessage(model::stableMessageID(account.id, gmailId));
        if (!message) throw std::logic_error("not stored: " + gmailId);
        return *message;
    }

    model::MailAccount account;
    std::unique_ptr<Gtk::Window> window;
};

}  // namespace nalvo::ui::testing
