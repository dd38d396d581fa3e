#pragma once

#include "model/MailMessage.h"
#include "labels/LabelDisplay.h"

#include <gtkmm/box.h>

namespace nalvo::ui {

// A row of chips for the user labels a message carries; takes no space without any.
// `showsColors` is the "nalvo.showLabelColors" preference.
class MessageLabelChips : public Gtk::Box {
public:
    MessageLabelChips();
    void set(const model::MailMessage& message, const LabelsByAccount& labelsByAccount, bool showsColors);
};

}  // namespace nalvo::ui
