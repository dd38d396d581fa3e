/*
 * Saves and creates Gmail labels for the label editor and clears requests that views have dealt
 * with. Both coroutines find the account, get its token, send the request and sync that account's
 * labels. Only then do they call loadLabels, which reads the message store and so needs the sync
 * first. An exception on the way ends in the status line instead of reaching the caller.
 */
#include "state/AppState.h"

#include "gmail/GmailAPIClient.h"
#include "gmail/GmailWireRecords.h"
#include "gmail/URLEncoding.h"
#include "sync/SyncService.h"

namespace nalvo::state {

Task<bool> SidebarState::updateLabel(model::MailLabel label, nlohmann::json body) {
    auto account = owner_.accountList().accountWithID(label.accountId);
    // A label whose account is gone is not saved, and nothing is said.
    if (!account) co_return false;
    std::exception_ptr failure;
    try {
        const std::string token = co_await owner_.accountList().accessToken(account->id);
        gmail::HTTPRequest request;
        request.method = "PATCH";
        request.url = owner_.gmailClient().baseURL() + "/labels/" + gmail::encodePathSegment(label.gmailLabelId);
        request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
        request.body = body.dump();
        const std::string answer = co_await owner_.gmailClient().perform(std::move(request));
        (void)gmail::GmailAPIClient::decode<gmail::GmailLabelDTO>(answer, "/labels");
        // Inside the try as well: if the sync throws, the result is false even though Gmail has
        // already accepted the change.
        co_await owner_.syncService().syncLabels(*account, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, std::string("Could not save the label"));
        co_return false;
    }
    loadLabels();
    owner_.statusLine().showStatus("Label saved");
    co_return true;
}

Task<std::optional<model::MailLabel>> SidebarState::createLabel(UUID accountID, std::string name,
                                                                nlohmann::json extras) {
    auto account = owner_.accountList().accountWithID(accountID);
    // Silent, as in updateLabel: a missing account gives no status message.
    if (!account) co_return std::nullopt;
    std::exception_ptr failure;
    std::string createdID;
    try {
        const std::string token = co_await owner_.accountList().accessToken(account->id);
        // Extras that are not an object, such as null, count as none. The name is set afterwards
        // and so wins over a "name" in them.
        nlohmann::json body = extras.is_object() ? extras : nlohmann::json::object();
        body["name"] = name;
        if (!body.contains("labelListVisibility")) body["labelListVisibility"] = "labelShow";
        if (!body.contains("messageListVisibility")) body["messageListVisibility"] = "show";
        const std::string answer =
            co_await owner_.gmailClient().post(owner_.gmailClient().baseURL() + "/labels", token, body.dump());
        // Kept to find the new label again after the reload.
        createdID = gmail::GmailAPIClient::decode<gmail::GmailLabelDTO>(answer, "/labels").id;
        co_await owner_.syncService().syncLabels(*account, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, std::string("Could not create the label"));
        co_return std::nullopt;
    }
    loadLabels();
    owner_.statusLine().showStatus("Label created");
    // Returns the label as loaded from the store, not as Gmail answered. The result is also none
    // when the reloaded list lacks the id.
    const auto& labels = labelsByAccount.get();
    if (auto found = labels.find(accountID); found != labels.end())
        for (const auto& label : found->second)
            if (label.gmailLabelId == createdID) co_return label;
    co_return std::nullopt;
}

void SidebarState::endLabelEditing() {
    // Sets the property only while a label is open, so closing twice changes nothing.
    if (editingLabel.get()) editingLabel.set(std::nullopt);
}

void MessageActions::takeLabelPickerRequest() {
    if (labelPickerRequest.get()) labelPickerRequest.set(std::nullopt);
}

void MessageActions::closeSnoozePicker() {
    if (snoozePickerTargets.get()) snoozePickerTargets.set(std::nullopt);
}

}  // namespace nalvo::state
