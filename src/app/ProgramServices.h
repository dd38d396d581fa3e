#pragma once

#include "people/SenderPictureServices.h"

#include "viewrules/app/UpdateCheck.h"
#include "base/Folders.h"
#include "base/PreferencesFile.h"
#include "base/Scheduler.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/HTTPClient.h"
#include "gmail/OAuthSettings.h"
#include "gmail/SignInClient.h"
#include "gmail/TokenStore.h"
#include "state/AppState.h"

#include <memory>
#include <optional>
#include <string>

namespace nalvo::app {

// What the services are built from. The program takes the user's folders, the
// system keyring and Google's addresses (AppConfig); tests and the stand-in point
// them elsewhere.
struct ServiceSetup {
    Folders folders;
    gmail::OAuthSettings oauth;
    gmail::OAuthCredentialsProvider credentials;
    std::string gmailBaseURL;
    std::unique_ptr<gmail::TokenStore> tokenStore;
    gmail::BrowserOpener browser;
    std::string updateFeedURL;
    state::AppState::PlatformHooks hooks;

    static ServiceSetup standard();
};

// The program's long-lived services and the one state object, built once when
// the main window first needs them and kept until the process ends.
class ProgramServices {
public:
    ProgramServices(Scheduler& scheduler, ServiceSetup setup);
    ~ProgramServices();

    state::AppState& state() { return *state_; }
    gmail::GoogleAuthService& auth() { return *auth_; }
    const gmail::BrowserOpener& browser() const { return browser_; }
    const UpdateChecker& updates() const { return *updates_; }
    PreferencesFile& preferences() { return *preferences_; }
    // Sender pictures for rows and messages; it hears of account pictures and of
    // the picture settings through the state object's hooks.
    people::SenderPictureServices& pictures() { return *pictures_; }

private:
    std::shared_ptr<gmail::HTTPClient> http_;
    std::shared_ptr<PreferencesFile> preferences_;
    std::unique_ptr<gmail::TokenStore> tokenStore_;
    std::unique_ptr<gmail::GoogleAuthService> auth_;
    gmail::BrowserOpener browser_;
    std::unique_ptr<UpdateChecker> updates_;
    std::unique_ptr<people::SenderPictureServices> pictures_;
    std::unique_ptr<state::AppState> state_;
};

}  // namespace nalvo::app
