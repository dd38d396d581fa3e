#pragma once

#include "state/CommandTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::app {

// The menu bar reads the one command table of the state layer.
using state::CommandContext;
using state::CommandEntry;
using state::CommandID;
using state::commandEnabled;
using state::commandEntry;
using state::commandTable;
using state::commandTitle;
using state::commandToggleState;
using state::commandWithAction;
using state::KeyScope;
using state::StateFacts;
using state::Surface;

// The "Profile" submenu: present only with profiles; "All Accounts" then the first
// nine profiles, the active one (or All Accounts) prefixed "✓ ".
struct ProfileMenuItem {
    std::int32_t target = 0;  // 0 All Accounts, else the position from 1
    std::string title;
    std::string accelerator;  // "<Alt>0" ... "<Alt>9"
    friend bool operator==(const ProfileMenuItem&, const ProfileMenuItem&) = default;
};
std::vector<ProfileMenuItem> profileMenuItems(const StateFacts& facts);
// The filter submenu is present only while the list filter is turned on.
bool showsFilterMenu(const StateFacts& facts);

// The Close command: what Ctrl+W does. It closes the window in front; on the main
// window it hides Nalvo, every window, only when a tray icon can bring it back (the
// windows come back with the main window), else it minimises.
enum class CloseOutcome { hideApplication, closeCompose, leaveSettings, closeKeyWindow, minimizeMainWindow, nothing };
struct CloseSituation {
    bool focusedStateExists = false;
    bool keyWindowIsCompose = false;
    bool keyComposeHasDraft = false;
    bool showsSettings = false;
    bool hasKeyWindow = false;
    bool keyWindowIsMain = false;
    bool trayIconShown = false;
};
CloseOutcome performClose(const CloseSituation& situation);

// Key handling of the text-yielding commands.
struct KeyModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};
// X key symbols, the values GDK uses.
inline constexpr std::uint32_t kKeyBackSpace = 0xff08;
inline constexpr std::uint32_t kKeyDelete = 0xffff;
inline constexpr std::uint32_t kKeyLeft = 0xff51;
inline constexpr std::uint32_t kKeyRight = 0xff53;
inline constexpr std::uint32_t kKeyKPDelete = 0xff9f;

// The command a key press asks for, or none when the key belongs to the focused
// widget: an editable text keeps Delete, Ctrl+BackSpace and Ctrl+arrows.
std::optional<CommandID> textYieldingCommand(std::uint32_t keyval, KeyModifiers modifiers, bool editableTextHasFocus);

}  // namespace nalvo::app
