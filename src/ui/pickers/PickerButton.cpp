#include "ui/pickers/PickerButton.h"

namespace nalvo::ui {

namespace {

const char* titleOf(PickerKind kind) {
    switch (kind) {
        case PickerKind::editLabels: return "Edit Labels";
        case PickerKind::moveToLabel: return "Move to";
        case PickerKind::transferToAccount: return "Transfer to Account";
    }
    return "";
}

const char* symbolOf(PickerKind kind) {
    switch (kind) {
        case PickerKind::editLabels: return "tag";
        case PickerKind::moveToLabel: return "folder";
        case PickerKind::transferToAccount: return "arrow.right.arrow.left";
    }
    return "";
}

}  // namespace

PickerButton::PickerButton(state::AppState& state, PickerKind kind, model::MailMessage message)
    : IconButton(titleOf(kind), symbolOf(kind), false, {}), message_(std::move(message)),
      popover_(state, kind) {
    setAction([this] { toggle(); });
    popover_.set_parent(*this);
    // GTK checks for children left when it finalizes the button, which comes before
    // this object is deleted when the button goes with its container: the popover is
    // let go while GTK disposes of the button.
    signal_destroy().connect(sigc::mem_fun(*this, &PickerButton::releasePopover));
}

PickerButton::~PickerButton() { releasePopover(); }

void PickerButton::releasePopover() {
    if (popover_.get_parent()) popover_.unparent();
}

void PickerButton::toggle() {
    if (popover_.get_visible()) popover_.popdown();
    else popover_.open(message_);
}

}  // namespace nalvo::ui
