#pragma once

#include <optional>

namespace nalvo::ui {

// The buttons of the confirmation sheet, in keyboard order.
enum class ConfirmationSheetFocus {
    cancel,
    secondary,
    confirm,
};

// Tab (forward) or Shift+Tab (backward) from the focused button; the secondary
// button is skipped when the sheet has none.
ConfirmationSheetFocus moveConfirmationFocus(std::optional<ConfirmationSheetFocus> current, bool backward,
                                             bool hasSecondary);

// What Return does with the focused button: none only for a secondary focus without
// a secondary action. No focus confirms.
enum class ConfirmationAction {
    none,
    cancel,
    secondary,
    confirm,
};
ConfirmationAction activateConfirmationFocus(std::optional<ConfirmationSheetFocus> current, bool hasSecondary);

}  // namespace nalvo::ui
