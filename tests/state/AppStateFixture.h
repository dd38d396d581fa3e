#pragma once

#include "base/ManualScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "state/AppState.h"
#include "support/StateDependencies.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace nalvo::state::testing {

// A state object over a temporary folder, a manual scheduler and a stand-in Gmail
// server that answers nothing it was not told to, so any request shows up.
class AppStateFixture : public ::testing::Test {
protected:
    void writePreferences(const nlohmann::json& values) {
        std::filesystem::create_directories(folders.config);
        std::ofstream(folders.preferencesFile()) << values.dump();
    }

    AppState& make() {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL());
        preferences = dependencies.preferences;
        dependencies.hooks.applyActivationPolicy = [this] { ++activationPolicyCalls; };
        dependencies.hooks.activateApplication = [this] { ++activateCalls; };
        dependencies.hooks.clearSenderPictureCache = [this] {
            ++senderCacheClears;
            if (onClearSenderPictureCache) onClearSenderPictureCache();
        };
        state = std::make_unique<AppState>(std::move(dependencies));
        return *state;
    }

    // The file as another reader sees it now.
    nlohmann::json storedPreferences() const {
        std::ifstream in(folders.preferencesFile());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in);
    }

    void TearDown() override {
        // Tasks the test left running end while the state object they use exists.
        scheduler.cancelAndDrain();
        state.reset();
    }

    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    test::TestServer gmailServer;
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
    std::shared_ptr<PreferencesFile> preferences;
    std::unique_ptr<AppState> state;
    int activationPolicyCalls = 0;
    int activateCalls = 0;
    int senderCacheClears = 0;
    // What the program's picture service does when the cache is cleared.
    std::function<void()> onClearSenderPictureCache;
};

// Counts the announcements of one property.
struct ChangeCounter {
    int willChange = 0;
    int changed = 0;

    template <class P>
    explicit ChangeCounter(P& property) {
        property.signalWillChange().connect([this] { ++willChange; });
        property.signalChanged().connect([this] { ++changed; });
    }
};

}  // namespace nalvo::state::testing
