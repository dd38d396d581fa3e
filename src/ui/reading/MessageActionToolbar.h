#pragma once

#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/reading/MessageActionToolbarRules.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/menubutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

class OverflowRow;
class PickerPopover;

// The row of actions on mail. The list's layout follows the selection (the last
// selected message, the number of selected ids); a message's layout acts on the
// message it is given. It only draws the rules' controls and starts the state's
// operations or opens a picker.
class MessageActionToolbar : public Gtk::Box {
public:
    MessageActionToolbar(state::AppState& state, bool showsMailboxActions, int itemSpacing);
    ~MessageActionToolbar() override;

    // The message's layout: the message, and the text quoted when forwarding (read at
    // the click; none lets the forward fetch the body).
    void setMessage(std::optional<model::MailMessage> message);
    void setForwardText(std::function<std::optional<std::string>()> text) { forwardText_ = std::move(text); }

    const std::vector<reading::ToolbarControl>& controls() const { return shown_; }
    // The widget drawing the control, for tests.
    Gtk::Widget* widgetFor(reading::ToolbarAction action) const;
    // The transfer popover of the "More" menu.
    PickerPopover* transferPopover() const { return transferPopover_.get(); }
    // The list's layout keeps its controls in a row that moves what does not fit into
    // an overflow menu; none in a message's layout.
    OverflowRow* overflowRow() const { return row_; }
    // The picker an overflow menu entry opens, over the overflow button.
    PickerPopover* overflowPicker() const { return overflowPicker_.get(); }
    // The list's layout opens the pickers the state asks for (a command's key, the
    // palette, the menu) where the user sees their control: over the control, or over
    // the overflow button that holds it. Where the bar does not show, `elsewhere` may
    // open it (true when it did); a request nobody opened stays.
    using PickerElsewhere = std::function<bool(state::LabelPickerRequest::Kind, const model::MailMessage&)>;
    void setPickerElsewhere(PickerElsewhere elsewhere) { pickerElsewhere_ = std::move(elsewhere); }

private:
    reading::ToolbarInputs inputs() const;
    void scheduleRefresh();
    void refresh();
    Gtk::Widget* makeControl(const reading::ToolbarControl& control);
    void run(reading::ToolbarAction action);
    // Archive, spam and the toggles over several selected conversations; false for
    // anything else.
    bool runOnSelection(reading::ToolbarAction action);
    void runMenu(reading::ToolbarMenuAction action);
    // The overflow menu's rows standing for a control.
    void addOverflowEntries(const reading::ToolbarControl& control, const Glib::RefPtr<Gio::Menu>& section);
    void openOverflowPicker(state::LabelPickerRequest::Kind kind, const model::MailMessage& message);
    void takePickerRequest();
    bool openRequestedPicker(state::LabelPickerRequest::Kind kind, const model::MailMessage& message);
    void releaseOverflowPicker();
    void toggle(std::string_view label);
    void askToTrash();
    Glib::RefPtr<Gio::MenuModel> forwardMenu();
    Glib::RefPtr<Gio::MenuModel> moreMenu();
    Glib::RefPtr<Gio::MenuModel> snoozeMenu();

    state::AppState& state_;
    bool mailbox_;
    std::optional<model::MailMessage> message_;
    std::function<std::optional<std::string>()> forwardText_;
    std::vector<reading::ToolbarControl> shown_;
    std::vector<Gtk::Widget*> widgets_;
    std::vector<model::MailMessage> forwardConversation_;  // what "Forward Conversation" sends
    std::vector<std::int64_t> snoozeMoments_;  // the snooze menu's wake-ups, by position
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    // Lets go of the transfer popover before its anchor goes.
    void releaseTransferPopover();
    std::unique_ptr<PickerPopover> transferPopover_;
    Gtk::Widget* transferAnchor_ = nullptr;
    OverflowRow* row_ = nullptr;
    std::unique_ptr<PickerPopover> overflowPicker_;
    PickerElsewhere pickerElsewhere_;
    bool refreshPending_ = false;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
