#pragma once

#include "base/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::app {

// One unread message as the tray lists it.
struct TrayMessage {
    std::string id;  // the message's UUID text
    std::optional<std::string> senderName;
    std::string senderEmail;
    std::string subject;
};

// What the tray menu shows, read from the state object and the update checker.
struct TrayFacts {
    std::vector<TrayMessage> unreadInbox;  // newest first
    std::vector<std::string> profileNames;
    std::optional<std::size_t> activeProfileIndex;
    bool hasAccounts = false;
    bool isSyncing = false;
    std::optional<std::string> lastSyncedTime;  // already formatted, time only
    bool canCheckForUpdates = false;
};

enum class TrayRowKind { button, label, separator, submenu, toggle };

// One row of the tray menu. `action` names an application action ("app." + name),
// with an optional string or integer target.
struct TrayRow {
    TrayRowKind kind = TrayRowKind::button;
    std::string title;
    bool enabled = true;
    std::string action;
    std::optional<std::string> stringTarget;
    std::optional<std::int32_t> intTarget;
    bool toggledOn = false;
    std::string shortcut;  // GTK accelerator text, empty: none
    std::vector<TrayRow> children;
    friend bool operator==(const TrayRow&, const TrayRow&) = default;
};

inline constexpr std::size_t kTrayMessageRows = 6;

// The rows, top to bottom.
std::vector<TrayRow> trayMenuRows(const TrayFacts& facts);
// The count beside the icon: none without unread mail, the count below 100, else "99+".
std::optional<std::string> trayCountLabel(std::size_t unreadCount);
// "Sender: Subject", cut to 55 characters and "…" when 57 or more.
std::string unreadRowTitle(const TrayMessage& message);
// A time of day in the short style of the locale ("09:41", "9:41 AM"), local time.
std::string shortTimeText(Instant when);

}  // namespace nalvo::app
