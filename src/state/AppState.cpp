#include "state/AppState.h"

#include "attachments/AttachmentFiles.h"
#include "base/Log.h"
#include "editor/InlineImageStore.h"
#include "gmail/AuthError.h"
#include "sync/SyncService.h"
#include "state/PreferenceReading.h"

#include <stdexcept>

namespace nalvo::state {

AppState::AppState(Dependencies dependencies)
    : folders_(dependencies.folders),
      preferencesFile_(std::move(dependencies.preferences)),
      statusLine_(dependencies.scheduler),
      scheduler_(dependencies.scheduler),
      hooks_(std::move(dependencies.hooks)),
      downloadsFolder_(dependencies.downloadsFolder.value_or(prefs::defaultAttachmentSaveFolder())) {
    if (!preferencesFile_) throw std::invalid_argument("AppState needs a preferences file");
    if (!scheduler_) throw std::invalid_argument("AppState needs the main thread's scheduler");
    if (!dependencies.http) throw std::invalid_argument("AppState needs an HTTP client");

    // The interface state (properties up to searchFocusToken) has its initial values
    // from the member initializers. Every preference is read once, in declaration
    // order; nothing is written.
    readPreferences();

    // Opening the database applies every pending migration before any store call.
    openDatabase(dependencies.folders);
    // Inline images of drafts and compose bodies live under our own temporary folder.
    editor::InlineImageStore::useFolders(folders_);
    // Invitations read embedded attachment bytes from the private attachment folder.
    reading().embeddedAttachmentData = [this](const UUID& messageID, const model::MailAttachment& attachment) {
        try {
            return attachments::cachedEmbeddedAttachmentData(folders_, messageID, attachment);
        } catch (const std::exception&) {
            return std::optional<std::string>();
        }
    };

    // The sync service (its own Gmail client over the same HTTP client and base
    // address, and both stores) is built here, before the client for direct calls,
    // and only when the stores exist. Nothing reaches the network here.
    auth_ = dependencies.auth;
    tokenStore_ = dependencies.tokenStore;
    appVersion_ = std::move(dependencies.appVersion);
    if (!dependencies.accessTokens && auth_) {
        auto* auth = auth_;
        dependencies.accessTokens = [auth](UUID accountID) { return auth->validAccessToken(accountID); };
    }
    accessTokens_ = dependencies.accessTokens;
    if (accountStore_ && messageStore_) {
        sync::AccessTokenSource tokens = std::move(dependencies.accessTokens);
        if (!tokens)
            tokens = [](UUID) -> Task<std::string> { throw gmail::AuthError::missingTokens(); };
        syncService_ = std::make_shared<const sync::SyncService>(
            gmail::GmailAPIClient(dependencies.http, dependencies.gmailBaseURL), *accountStore_, *messageStore_,
            std::move(tokens));
    }
    gmailClient_.emplace(dependencies.http, dependencies.gmailBaseURL);

    // Avatars on screen and the list's picture textures follow the sender pictures:
    // a switched picture source reaches them that way.
    signalSenderAvatarsDidChange.connect([this] { senderPictures_.signalChanged.emit(); });

    installPreferenceStores();
}

AppState::~AppState() = default;

void AppState::openDatabase(const Folders& folders) {
    try {
        database_ = store::sharedDatabase(folders);
        accountStore_.emplace(database_);
        messageStore_.emplace(database_);
        return;
    } catch (const store::DatabaseError& error) {
        databaseError_ = error;
    } catch (const std::exception& error) {
        databaseError_ = store::DatabaseError(store::DatabaseError::Kind::cannotOpen, error.what());
    }
    // The object stays usable without its stores: every operation that needs them
    // fails with this error, and the status line says why from the start.
    log::error(logCategory, "database unavailable: " + databaseError_->detail());
    statusLine_.statusMessage.setInitial(std::string(databaseError_->what()));
    statusLine_.statusIsError.setInitial(true);
}

const store::AccountStore& AppState::accountStore() const {
    if (!accountStore_) throw *databaseError_;
    return *accountStore_;
}

const store::MessageStore& AppState::messageStore() const {
    if (!messageStore_) throw *databaseError_;
    return *messageStore_;
}

const sync::SyncService& AppState::syncService() const {
    if (!syncService_) {
        if (databaseError_) throw *databaseError_;
        throw std::logic_error("the sync service is not built");
    }
    return *syncService_;
}

}  // namespace nalvo::state
