/*
 * Moves focus around the sheet's buttons as a ring and says what Return does at each stop. Both
 * functions take the focus and the presence of a secondary button anew on each call, so the caller
 * keeps the state.
 */
#include "viewrules/common/ConfirmationFocus.h"

namespace nalvo::ui {

ConfirmationSheetFocus moveConfirmationFocus(std::optional<ConfirmationSheetFocus> current, bool backward,
                                             bool hasSecondary) {
    using F = ConfirmationSheetFocus;
    // These two neighbours are the only ones that depend on the secondary button; without it,
    // Cancel and Confirm follow each other directly.
    const F afterCancel = hasSecondary ? F::secondary : F::confirm;
    const F beforeConfirm = hasSecondary ? F::secondary : F::cancel;
    // No focus moves as if Confirm had it, matching Return, which confirms in that case.
    if (!current) return backward ? beforeConfirm : F::cancel;
    switch (*current) {
    case F::cancel:
        return backward ? F::confirm : afterCancel;
    // Needs no check for the button: a focus left on a missing secondary still moves to one that
    // exists.
    case F::secondary:
        return backward ? F::cancel : F::confirm;
    case F::confirm:
        return backward ? beforeConfirm : F::cancel;
    }
    return F::cancel;
}

ConfirmationAction activateConfirmationFocus(std::optional<ConfirmationSheetFocus> current, bool hasSecondary) {
    if (!current) return ConfirmationAction::confirm;
    switch (*current) {
    case ConfirmationSheetFocus::cancel:
        return ConfirmationAction::cancel;
    case ConfirmationSheetFocus::secondary:
        return hasSecondary ? ConfirmationAction::secondary : ConfirmationAction::none;
    case ConfirmationSheetFocus::confirm:
        return ConfirmationAction::confirm;
    }
    return ConfirmationAction::none;
}

}  // namespace nalvo::ui
