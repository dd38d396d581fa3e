#pragma once

#include "base/UUID.h"

namespace nalvo::state {

// Which picker popover to open, for which message. Only the picker button of the
// same kind shown for that message answers it.
struct LabelPickerRequest {
    enum class Kind {
        editLabels,         // tick labels on and off
        moveToLabel,        // mailboxes, then labels
        transferToAccount,  // another account
    };

    Kind kind;
    UUID messageID;  // a MailMessage id

    friend bool operator==(const LabelPickerRequest&, const LabelPickerRequest&) = default;
};

}  // namespace nalvo::state
