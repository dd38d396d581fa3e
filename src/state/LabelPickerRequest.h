#pragma once

#include "base/UUID.h"

#include <cstdint>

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
    // Raised with every request, so a new request differs from an old one that no
    // picker took.
    std::uint64_t sequence = 0;

    friend bool operator==(const LabelPickerRequest&, const LabelPickerRequest&) = default;
};

}  // namespace nalvo::state
