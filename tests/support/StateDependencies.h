#pragma once

#include "base/Folders.h"
#include "base/PreferencesFile.h"
#include "base/Scheduler.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/HTTPClient.h"
#include "state/AppState.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace nalvo::test {

// The state object's dependencies as the tests build them, for a test to adjust
// (tokens, hooks, sign-in) before creating it: every file under `root`, Downloads
// included so nothing reaches the user's folders; the preferences file there unless
// the test shares its own; a fresh HTTP client; `scheduler`; Gmail's API on the
// loopback stand-in at `gmailServerURL` ("http://127.0.0.1:<port>").
inline state::AppState::Dependencies stateDependencies(const std::filesystem::path& root, Scheduler& scheduler,
                                                       const std::string& gmailServerURL,
                                                       std::shared_ptr<PreferencesFile> preferences = nullptr) {
    state::AppState::Dependencies dependencies;
    dependencies.folders = Folders::under(root);
    dependencies.preferences =
        preferences ? std::move(preferences) : std::make_shared<PreferencesFile>(dependencies.folders.preferencesFile());
    dependencies.http = std::make_shared<gmail::HTTPClient>();
    dependencies.gmailBaseURL = gmailServerURL + std::string(gmail::GmailAPIClient::kBasePath);
    dependencies.scheduler = &scheduler;
    dependencies.downloadsFolder = root / "Downloads";
    return dependencies;
}

}  // namespace nalvo::test
