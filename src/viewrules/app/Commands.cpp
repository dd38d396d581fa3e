/*
 * Works out, from facts handed in, which profile items the menu lists, what Close does and which
 * command a key press means. Nothing here keeps state or acts on the answer; each function only
 * returns a value.
 */
#include "viewrules/app/Commands.h"

#include <algorithm>

namespace nalvo::app {

using enum CommandID;

bool showsFilterMenu(const StateFacts& facts) { return facts.showMessageListFilter; }

std::vector<ProfileMenuItem> profileMenuItems(const StateFacts& facts) {
    std::vector<ProfileMenuItem> items;
    if (facts.profileNames.empty()) return items;
    constexpr std::string_view tick = "✓ ";
    items.push_back(
        {0, std::string(facts.activeProfileIndex ? "" : tick) + "All Accounts", *state::profileAccelerator(0)});
    // A tenth and later profile has no item here.
    const std::size_t count = std::min<std::size_t>(facts.profileNames.size(), 9);
    // Profile i gets number i + 1, because 0 is All Accounts: the third profile has target 3. The
    // limit of nine keeps the argument of profileAccelerator() within 0 to 9, which the unchecked
    // dereference relies on.
    for (std::size_t i = 0; i < count; ++i) {
        const bool active = facts.activeProfileIndex == i;
        items.push_back({static_cast<std::int32_t>(i + 1), std::string(active ? tick : "") + facts.profileNames[i],
                         *state::profileAccelerator(i + 1)});
    }
    return items;
}

CloseOutcome performClose(const CloseSituation& situation) {
    if (situation.focusedStateExists) {
        // A compose window without a draft falls through and, with no settings shown, closes like
        // another key window.
        if (situation.keyWindowIsCompose && situation.keyComposeHasDraft) return CloseOutcome::closeCompose;
        if (situation.showsSettings) return CloseOutcome::leaveSettings;
    }
    if (!situation.hasKeyWindow) return CloseOutcome::nothing;
    if (!situation.keyWindowIsMain) return CloseOutcome::closeKeyWindow;
    // Hidden without a tray icon, nothing could bring Nalvo back.
    return situation.trayIconShown ? CloseOutcome::hideApplication : CloseOutcome::minimizeMainWindow;
}

std::optional<CommandID> textYieldingCommand(std::uint32_t keyval, KeyModifiers modifiers, bool editableTextHasFocus) {
    if (editableTextHasFocus) return std::nullopt;
    const KeyModifiers none{};
    const KeyModifiers control{.control = true};
    // Modifiers are compared as a whole, so Shift+Delete matches nothing.
    if ((keyval == kKeyDelete || keyval == kKeyKPDelete) && modifiers == none) return deleteMessages;
    if (keyval == kKeyBackSpace && modifiers == control) return deleteMessages;
    if (keyval == kKeyRight && modifiers == control) return editLabels;
    if (keyval == kKeyLeft && modifiers == control) return moveTo;
    return std::nullopt;
}

}  // namespace nalvo::app
