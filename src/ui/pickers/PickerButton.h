#pragma once

#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/common/IconButton.h"
#include "ui/pickers/PickerPopovers.h"

namespace nalvo::ui {

// "Edit Labels", "Move to" or "Transfer to Account" for one message: a click opens
// its picker below the button, a second click closes it. The toolbar holding it
// opens its picker when the state asks for one.
class PickerButton : public IconButton {
public:
    PickerButton(state::AppState& state, PickerKind kind, model::MailMessage message);
    ~PickerButton() override;

    void setMessage(model::MailMessage message) { message_ = std::move(message); }
    const model::MailMessage& message() const { return message_; }
    PickerPopover& popover() { return popover_; }

private:
    void toggle();
    void releasePopover();

    model::MailMessage message_;
    PickerPopover popover_;
};

}  // namespace nalvo::ui
