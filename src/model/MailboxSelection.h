#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/UUID.h"

namespace nalvo::model {

// The system mailboxes each account offers besides its inbox and its own labels,
// in sidebar order. "ARCHIVE" is no Gmail label but this program's name for the
// mail outside inbox, sent, drafts, trash, spam and chats.
inline constexpr std::array<std::string_view, 7> accountSystemLabelIds = {
    "STARRED", "IMPORTANT", "DRAFT", "SENT", "ARCHIVE", "SPAM", "TRASH"};

// The system mailboxes hidden from the sidebar until the user chooses otherwise.
inline constexpr std::array<std::string_view, 3> defaultHiddenSidebarLabelIds = {
    "IMPORTANT", "ARCHIVE", "SPAM"};

// What the message list shows: one account's inbox, one account's label, or a
// unified mailbox across all accounts. Only `account` and `label` carry values;
// the factories keep the unused values empty so equality and hashing see only
// the case and its own values.
class MailboxSelection {
public:
    enum class Kind {
        account,
        label,
        allInboxes,
        unread,
        starred,
        drafts,
        sent,
        trash,
        archive,
        important,
        spam,
        snoozed,
    };

    // A case without values; `account` and `label` need the factories below.
    explicit MailboxSelection(Kind kind);
    static MailboxSelection account(const UUID& accountID);
    static MailboxSelection label(const UUID& accountID, std::string gmailLabelID);

    // The persistent name: "account.<UUID>", "label.<UUID>.<label id>" or the case name.
    std::string storageKey() const;
    // Parses a storage key back; letter case counts, except in the UUID digits.
    static std::optional<MailboxSelection> fromStorageKey(std::string_view key);

    Kind kind() const { return kind_; }
    // Set for `account` and `label` only.
    const std::optional<UUID>& accountID() const { return accountID_; }
    // Set for `label` only.
    const std::optional<std::string>& gmailLabelID() const { return gmailLabelID_; }

    // The generic title ("Account", "Label", "All Inboxes", ...).
    std::string title() const;
    // The Gmail labels a message must carry, all of them, to be listed here.
    std::vector<std::string> gmailLabelIds() const;
    std::optional<std::string> systemLabelId() const;
    bool isArchive() const;

    // The unified mailboxes that follow All Inboxes in the sidebar, in order.
    static const std::vector<MailboxSelection>& unifiedMailboxes();

    friend bool operator==(const MailboxSelection&, const MailboxSelection&) = default;

private:
    Kind kind_;
    std::optional<UUID> accountID_;
    std::optional<std::string> gmailLabelID_;
};

// Display name of a Gmail system label id; any other id unchanged.
std::string systemLabelTitle(std::string_view labelId);
// Symbol name of a Gmail system label id; "tray" for any other id.
std::string systemLabelSymbol(std::string_view labelId);

}  // namespace nalvo::model

template <>
struct std::hash<nalvo::model::MailboxSelection> {
    std::size_t operator()(const nalvo::model::MailboxSelection& selection) const noexcept;
};
