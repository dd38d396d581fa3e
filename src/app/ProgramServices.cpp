/*
 * Builds the program's long-lived services from one ServiceSetup and wires them to each other. The
 * constructor uses the setup up piece by piece, and its order matters: sign-in borrows the HTTP
 * client and the token store, the picture service supplies default hooks, and the state object
 * comes last because it takes pointers to what was built before it. The preferences file and the
 * HTTP client are shared, so the parts that receive them work on the same instance.
 */
#include "app/ProgramServices.h"

#include "viewrules/app/AppConfig.h"
#include "viewrules/app/BuildInfo.h"
#include "gmail/SecretServiceTokenStore.h"

namespace nalvo::app {

ServiceSetup ServiceSetup::standard() {
    const AppConfig config = AppConfig::standard();
    ServiceSetup setup;
    setup.folders = Folders::standard();
    setup.oauth = config.oauthSettings();
    // The configuration is captured by copy, since the provider is called after this function has
    // returned.
    setup.credentials = [config] {
        return gmail::OAuthClientCredentials{config.googleClientID(), config.googleClientSecret()};
    };
    setup.gmailBaseURL = config.gmailBaseURL();
    setup.tokenStore = std::make_unique<gmail::SecretServiceTokenStore>();
    setup.browser = gmail::systemBrowserOpener();
    setup.updateFeedURL = kUpdateFeedURL;
    return setup;
}

ProgramServices::ProgramServices(Scheduler& scheduler, ServiceSetup setup)
    : http_(std::make_shared<gmail::HTTPClient>()),
      preferences_(std::make_shared<PreferencesFile>(setup.folders.preferencesFile())),
      tokenStore_(std::move(setup.tokenStore)),
      browser_(std::move(setup.browser)) {
    auth_ = std::make_unique<gmail::GoogleAuthService>(scheduler, *http_, *tokenStore_, std::move(setup.oauth),
                                                      std::move(setup.credentials));
    updates_ = std::make_unique<UpdateChecker>(http_, std::move(setup.updateFeedURL), kVersion);

    people::SenderPictureServices::Setup pictures;
    // Copied, not moved: the state object's dependencies take the same folders further down.
    pictures.folders = setup.folders;
    pictures.http = http_;
    pictures.preferences = preferences_;
    pictures_ = std::make_unique<people::SenderPictureServices>(scheduler, std::move(pictures));
    auto& avatars = pictures_->avatars();
    // A hook already in the setup wins. This has to happen before the hooks are moved into the
    // dependencies, as later changes would not reach the state object.
    if (!setup.hooks.clearSenderPictureCache) setup.hooks.clearSenderPictureCache = [&avatars] { avatars.clearCache(); };
    if (!setup.hooks.setAccountPictures)
        setup.hooks.setAccountPictures = [&avatars](std::map<std::string, std::string> byAddress) {
            avatars.setAccountPictures(byAddress);
        };

    state::AppState::Dependencies dependencies;
    dependencies.folders = std::move(setup.folders);
    dependencies.preferences = preferences_;
    dependencies.http = http_;
    dependencies.gmailBaseURL = std::move(setup.gmailBaseURL);
    dependencies.auth = auth_.get();
    dependencies.tokenStore = tokenStore_.get();
    dependencies.appVersion = std::string(kVersion);
    dependencies.scheduler = &scheduler;
    dependencies.hooks = std::move(setup.hooks);
    state_ = std::make_unique<state::AppState>(std::move(dependencies));
    state_->senderPictures().setService(&avatars);
}

// Members are destroyed in reverse order of declaration, so state_ goes first, while the auth
// service, token store and avatars it points to still exist.
ProgramServices::~ProgramServices() = default;

}  // namespace nalvo::app
