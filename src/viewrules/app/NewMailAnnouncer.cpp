/*
 * Compares the current mail listing with what earlier passes recorded and posts at most one
 * notification for the mail that is new and unread. The seen keys, the baseline flag and the
 * synced accounts form one memory: a pass reads it first and updates it afterwards, and forget()
 * empties it. Clicked notifications come back as text and go to the open handler, or wait in a
 * single slot until they are taken.
 */
#include "viewrules/app/NewMailAnnouncer.h"

#include <algorithm>

namespace nalvo::app {

namespace {

std::string senderOf(const model::MailMessage& message) {
    return message.senderName && !message.senderName->empty() ? *message.senderName : message.senderEmail;
}

}  // namespace

std::optional<std::string> badgeLabel(std::int64_t count) {
    if (count <= 0) return std::nullopt;
    if (count >= 100) return "99+";
    return std::to_string(count);
}

NewMailAnnouncer::NewMailAnnouncer(MailNotifier& notifier, PreferenceReader preferences)
    : notifier_(notifier), preferences_(std::move(preferences)) {}

std::string NewMailAnnouncer::messageKey(const model::MailMessage& message) {
    // The account is part of the key, so one Gmail id in two accounts makes two keys.
    return message.accountId.text() + "|" + message.gmailMessageId;
}

bool NewMailAnnouncer::storedAsFalse(const std::string& key) const {
    // A missing or non-Boolean value counts as on.
    const auto value = preferences_ ? preferences_(key) : std::nullopt;
    // Only a stored JSON false switches something off; 0 or "no" leaves it on.
    return value && value->is_boolean() && !value->get<bool>();
}

void NewMailAnnouncer::postNewMailNotifications(const std::vector<model::MailMessage>& messages,
                                                 const std::set<UUID>& syncedAccounts) {
    std::vector<const model::MailMessage*> unread;
    for (const auto& message : messages)
        if (message.isUnread) unread.push_back(&message);
    // Set before the checks below, so the badge stays current while notifications are off or held
    // back.
    notifier_.setBadgeCount(unread.size());

    std::set<std::string> keys;
    // Read messages are recorded too, so marking one unread later does not announce it.
    for (const auto& message : messages) keys.insert(messageKey(message));
    // Runs once in a pass and after the comparison, because it moves keys away and replaces the
    // memory the comparison reads.
    const auto record = [&] {
        // Replaced, not extended: a message that leaves the list and comes back unread
        // is new again.
        announcedKeys_ = std::move(keys);
        hasBaseline_ = true;
        syncedAccounts_.insert(syncedAccounts.begin(), syncedAccounts.end());
    };

    // Held-back mail still counts as seen, so it is not announced in a burst later.
    if (storedAsFalse("nalvo.mailNotificationsEnabled") || outsideWorkingHours()) {
        record();
        return;
    }
    std::vector<const model::MailMessage*> fresh;
    // If pass 1 sees account A synced and pass 2 sees A and B, pass 2 can announce mail of A only;
    // B can follow from pass 3.
    if (hasBaseline_)
        for (const auto* message : unread)
            if (syncedAccounts_.contains(message->accountId) && !announcedKeys_.contains(messageKey(*message)))
                fresh.push_back(message);
    record();
    if (fresh.empty() || !notifier_.isAuthorized()) return;

    playNewMailSound();
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const auto* a, const auto* b) { return a->sortDate() > b->sortDate(); });
    if (fresh.size() == 1) {
        const auto& message = *fresh.front();
        notifier_.post({senderOf(message), message.subject, message.snippet, message.id});
    } else {
        notifier_.post({"New Mail", std::nullopt, std::to_string(fresh.size()) + " new unread messages", std::nullopt});
    }
}

void NewMailAnnouncer::postBackFromSnoozeNotification(const model::MailMessage& message) {
    if (storedAsFalse("nalvo.mailNotificationsEnabled") || outsideWorkingHours()) return;
    notifier_.post({"Back from Snooze", message.subject, senderOf(message), message.id});
}

void NewMailAnnouncer::forget() {
    announcedKeys_.clear();
    hasBaseline_ = false;
    syncedAccounts_.clear();
}

void NewMailAnnouncer::playNewMailSound() {
    if (!storedAsFalse("nalvo.mailSoundEnabled")) notifier_.playSound("MailReceived");
}

void NewMailAnnouncer::setOutsideWorkingHoursHook(std::function<bool()> hook) {
    outsideWorkingHours_ = std::move(hook);
}

void NewMailAnnouncer::setOpenMessageHandler(std::function<void(const UUID&)> handler) {
    // Installing the handler does not deliver a waiting click; takePendingMessageID() has to be
    // called for that.
    openMessage_ = std::move(handler);
}

void NewMailAnnouncer::routeClickedMessageID(const std::string& text) {
    const auto id = UUID::parse(text);
    if (!id) return;
    if (openMessage_) {
        openMessage_(*id);
    } else {
        // One slot only: a second click before the handler exists replaces the first.
        pendingMessageID_ = *id;
    }
}

std::optional<UUID> NewMailAnnouncer::takePendingMessageID() {
    auto id = pendingMessageID_;
    pendingMessageID_.reset();
    return id;
}

}  // namespace nalvo::app
