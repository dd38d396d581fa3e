#pragma once

#include "base/UUID.h"

#include <optional>
#include <string>

namespace nalvo::state {

// The outcome of a message that waited out the undo-send delay
// (ComposeState::FinishedPendingSend). Every outcome has a new id, so two outcomes for
// the same draft are never equal and each one is announced.
struct FinishedPendingSend {
    UUID id;
    UUID draftID;
    bool sent = false;  // false: the send failed or was cancelled
    std::optional<std::string> gmailDraftId;
    std::optional<std::string> gmailMessageId;

    friend bool operator==(const FinishedPendingSend&, const FinishedPendingSend&) = default;
};

}  // namespace nalvo::state
