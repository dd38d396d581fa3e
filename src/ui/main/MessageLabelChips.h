#pragma once

#include "model/MailMessage.h"
#include "labels/LabelDisplay.h"

#include "ui/common/WrapBox.h"

namespace nalvo::ui {

// A row of chips for the user labels a message carries; takes no space without any.
// Chips that do not fit go on to another line. `showsColors` is the
// "nalvo.showLabelColors" preference.
class MessageLabelChips : public WrapBox {
public:
    MessageLabelChips();
    void set(const model::MailMessage& message, const LabelsByAccount& labelsByAccount, bool showsColors);
};

}  // namespace nalvo::ui
