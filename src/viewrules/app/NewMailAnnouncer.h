#pragma once

#include "base/UUID.h"
#include "model/MailMessage.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::app {

// One desktop notification as posted; plain text only.
struct MailNotification {
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::optional<UUID> messageID;  // the message a click opens; none for the summary
    friend bool operator==(const MailNotification&, const MailNotification&) = default;
};

// Where the announcer's effects go: the desktop notifications, the launcher badge
// and the sounds. Tests record the calls.
class MailNotifier {
public:
    virtual ~MailNotifier() = default;
    // Whether notifications may be shown; this desktop asks no permission.
    virtual bool isAuthorized() = 0;
    virtual void post(const MailNotification& notification) = 0;
    virtual void setBadgeCount(std::size_t count) = 0;
    virtual void playSound(const std::string& name) = 0;
};

// The launcher badge text for a count: none for 0 or less, the count to 99, "99+".
std::optional<std::string> badgeLabel(std::int64_t count);

// Announces newly arrived unread mail, remembering for the life of the process
// which messages it has seen. Main thread only.
class NewMailAnnouncer {
public:
    // Reads a stored preference ("nalvo." key); none when nothing is stored.
    using PreferenceReader = std::function<std::optional<nlohmann::json>(const std::string& key)>;

    NewMailAnnouncer(MailNotifier& notifier, PreferenceReader preferences);

    // One pass over the All Inboxes listing (read and unread, newest first), with
    // the accounts that have completed a sync. The first pass, and the first after
    // forget(), only records what it sees. An account's mail is announced only once
    // an earlier pass saw it synced: what its first completed sync brings (a new
    // account's inbox, or a failed first sync that recovers) is old mail, while an
    // account empty at that sync announces what comes later.
    void postNewMailNotifications(const std::vector<model::MailMessage>& messages,
                                  const std::set<UUID>& syncedAccounts);
    void postBackFromSnoozeNotification(const model::MailMessage& message);
    // A profile change: the next pass records without announcing.
    void forget();
    void playNewMailSound();

    // Asked before anything is posted; true holds notifications back.
    void setOutsideWorkingHoursHook(std::function<bool()> hook);
    // Opens a message; until it is installed, clicked messages wait.
    void setOpenMessageHandler(std::function<void(const UUID&)> handler);
    // A clicked notification's message id (its UUID text, or anything else).
    void routeClickedMessageID(const std::string& text);
    // The message clicked before the handler was installed, removed from the memory.
    std::optional<UUID> takePendingMessageID();

    const std::set<std::string>& announcedMessageKeys() const { return announcedKeys_; }
    bool hasBaseline() const { return hasBaseline_; }

    static std::string messageKey(const model::MailMessage& message);

private:
    bool storedAsFalse(const std::string& key) const;
    bool outsideWorkingHours() const { return outsideWorkingHours_ && outsideWorkingHours_(); }

    MailNotifier& notifier_;
    PreferenceReader preferences_;
    std::set<std::string> announcedKeys_;
    bool hasBaseline_ = false;
    std::set<UUID> syncedAccounts_;  // accounts an earlier pass saw with a completed sync
    std::function<bool()> outsideWorkingHours_;
    std::function<void(const UUID&)> openMessage_;
    std::optional<UUID> pendingMessageID_;
};

}  // namespace nalvo::app
