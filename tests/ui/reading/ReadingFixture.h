#pragma once

#include "model/StableMessageID.h"
#include "ui/web/WebLayer.h"
#include "render/ImageAddressPolicy.h"
#include "state/OneAccountFixture.h"
#include "support/TempDir.h"
#include "support/ui/UiTest.h"

#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace nalvo::ui::testing {

// The web layer of this test program (image fetches of public addresses only).
inline render::WebLayer& readingWebLayer() {
    static test::TempDir* folder = new test::TempDir();
    static render::WebLayer* layer = [] {
        render::RemoteImageFetcherOptions options;
        options.addressPolicy = [](std::string_view, std::string_view address) {
            return render::isPublicAddress(address);
        };
        render::WebLayerOptions layerOptions;
        layerOptions.fetcher = std::make_shared<render::RemoteImageFetcher>(options);
        layerOptions.filterStoreFolder = folder->path() / "filters";
        return render::WebLayer::load(std::move(layerOptions)).release();
    }();
    return *layer;
}

// A state object over the stand-in Gmail with one account, and a window.
class ReadingFixture : public state::testing::OneAccountFixture {
protected:
    void SetUp() override {
        OneAccountFixture::SetUp();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 760);
    }

    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
        OneAccountFixture::TearDown();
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

    std::unique_ptr<Gtk::Window> window;
};

}  // namespace nalvo::ui::testing
