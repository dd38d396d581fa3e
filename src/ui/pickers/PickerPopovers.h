#pragma once

#include "model/MailMessage.h"
#include "state/AppState.h"
#include "state/LabelPickerRequest.h"
#include "ui/common/ViewLifetime.h"
#include "ui/pickers/PickerPieces.h"
#include "viewrules/pickers/LabelPickerModel.h"
#include "viewrules/pickers/MovePickerModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popover.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nalvo::ui {

using PickerKind = state::LabelPickerRequest::Kind;

// What a picker popover is opened with: the message it is for, the row's conversation
// when opened from a row outside the selection, and how it closes itself.
struct PickerOpening {
    model::MailMessage anchor;
    std::optional<std::vector<model::MailMessage>> rowConversation;
    std::function<void()> close;
};

// The label checklist: tick labels on and off, then Apply.
class LabelPickerContent : public Gtk::Box {
public:
    LabelPickerContent(state::AppState& state, PickerOpening opening);
    pickers::LabelPickerModel& model() { return *model_; }
    void apply();

private:
    void refreshRows();
    void syncFocus();
    bool onKey(guint keyval, Gdk::ModifierType modifiers);

    state::AppState& state_;
    PickerOpening opening_;
    std::unique_ptr<pickers::LabelPickerModel> model_;
    Gtk::SearchEntry* search_ = nullptr;
    PickerList list_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button apply_{"Apply"};
    ViewLifetime lifetime_;
};

// Mailboxes with one click, or a label and Move.
class MovePickerContent : public Gtk::Box {
public:
    MovePickerContent(state::AppState& state, PickerOpening opening);
    pickers::MovePickerModel& model() { return *model_; }
    void moveToSelectedLabel();
    void moveToMailbox(state::MoveToMailbox target);

private:
    std::vector<model::MailMessage> targets() const;
    void refreshRows();
    bool onKey(guint keyval, Gdk::ModifierType modifiers);

    state::AppState& state_;
    PickerOpening opening_;
    std::unique_ptr<pickers::MovePickerModel> model_;
    Gtk::SearchEntry* search_ = nullptr;
    PickerList list_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button move_{"Move"};
    ViewLifetime lifetime_;
};

// The other accounts; a click copies the conversations there.
class TransferPickerContent : public Gtk::Box {
public:
    TransferPickerContent(state::AppState& state, PickerOpening opening);
    void transfer(const UUID& accountID);

private:
    std::vector<model::MailMessage> targets() const;
    void refreshRows();

    state::AppState& state_;
    PickerOpening opening_;
    Gtk::SearchEntry* search_ = nullptr;
    PickerList list_;
    ViewLifetime lifetime_;
};

// The content of the picker of that kind.
Gtk::Widget* makePickerContent(PickerKind kind, state::AppState& state, PickerOpening opening);

// A popover that builds its content afresh each time it opens and drops it when it
// closes, anchored to its parent below it (above it when only there it fits in the
// window), and over the window where the window has room for it.
class PickerPopover : public Gtk::Popover {
public:
    PickerPopover(state::AppState& state, PickerKind kind);
    // Opens for the message (and the row's conversation when outside the selection).
    void open(model::MailMessage anchor, std::optional<std::vector<model::MailMessage>> rowConversation = std::nullopt);
    Gtk::Widget* content() const { return content_; }
    PickerKind kind() const { return kind_; }

private:
    // Where it fits in its window for its control's place now; true when that changed.
    bool placeOverWindow();

    state::AppState& state_;
    PickerKind kind_;
    Gtk::Widget* content_ = nullptr;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
