#pragma once

#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/common/IconButton.h"
#include "ui/common/ViewLifetime.h"
#include "ui/pickers/PickerPopovers.h"

namespace nalvo::ui {

// "Edit Labels", "Move to" or "Transfer to Account" for one message: a click opens
// its picker below the button, a second click closes it. It also opens when the
// state asks for that picker for this message (even while the button is dimmed),
// and takes the request.
class PickerButton : public IconButton {
public:
    PickerButton(state::AppState& state, PickerKind kind, model::MailMessage message);
    ~PickerButton() override;

    void setMessage(model::MailMessage message) { message_ = std::move(message); }
    const model::MailMessage& message() const { return message_; }
    PickerPopover& popover() { return popover_; }

private:
    void toggle();
    void takeRequest();
    void releasePopover();

    state::AppState& state_;
    model::MailMessage message_;
    PickerPopover popover_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
