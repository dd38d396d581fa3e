/*
 * Saves an edited label to Gmail and brings the local labels up to date. The label's account
 * supplies the access token, the change goes out as a PATCH, and the answer must decode as a label
 * before the account's labels are synced. Only after that sync are the labels reloaded and success
 * reported.
 */
#include "state/AppState.h"

#include "gmail/GmailAPIClient.h"
#include "gmail/GmailWireRecords.h"
#include "gmail/URLEncoding.h"
#include "sync/SyncService.h"

namespace nalvo::state {

Task<bool> AppState::updateLabel(model::MailLabel label, nlohmann::json body) {
    auto account = accountWithID(label.accountId);
    // A label whose account is gone is not saved, and nothing is said.
    if (!account) co_return false;
    // Carries the error out of the handler, so reporting it and returning false happen in one
    // place for the token, request, decoding and sync steps alike.
    std::exception_ptr failure;
    try {
        const std::string token = co_await accessToken(account->id);
        gmail::HTTPRequest request;
        request.method = "PATCH";
        request.url = gmailClient().baseURL() + "/labels/" + gmail::encodePathSegment(label.gmailLabelId);
        request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
        request.body = body.dump();
        const std::string answer = co_await gmailClient().perform(std::move(request));
        (void)gmail::GmailAPIClient::decode<gmail::GmailLabelDTO>(answer, "/labels");
        co_await syncService().syncLabels(*account, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        statusLine_.showError(failure, std::string("Could not save the label"));
        co_return false;
    }
    loadLabels();
    statusLine_.showStatus("Label saved");
    co_return true;
}

}  // namespace nalvo::state
