#pragma once

#include "base/Instant.h"
#include "base/UUID.h"
#include "state/ComposeDraft.h"

#include <string>

namespace nalvo::state {

// The one message waiting out the undo-send delay. Equal by `id` alone.
struct PendingSend {
    UUID id;
    ComposeDraft draft;        // as queued; reopened on undo
    std::string gmailDraftId;  // sent when the delay ends
    Instant sendAt;
    Instant queuedAt;

    friend bool operator==(const PendingSend& a, const PendingSend& b) { return a.id == b.id; }
};

}  // namespace nalvo::state
