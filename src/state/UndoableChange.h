#pragma once

#include "base/UUID.h"
#include "model/MailMessage.h"

#include <string>
#include <variant>
#include <vector>

namespace nalvo::state {

// A change of messages the undo banner still offers to take back
// (MessageActions::UndoableChange). Identified by `id`, and equal by `id` alone: a new
// change replaces the banner, an unchanged one does not redraw it.
struct UndoableChange {
    // The labels were added to and removed from every message; undo removes
    // `added` and adds `removed`. Lists compare in order.
    struct Labels {
        std::vector<std::string> added;
        std::vector<std::string> removed;
        friend bool operator==(const Labels&, const Labels&) = default;
    };
    // The messages were moved to Trash; undo restores them.
    struct Trash {
        friend bool operator==(const Trash&, const Trash&) = default;
    };
    using Kind = std::variant<Labels, Trash>;

    UUID id;
    Kind kind;
    std::string title;  // the banner's text
    std::vector<model::MailMessage> messages;

    friend bool operator==(const UndoableChange& a, const UndoableChange& b) { return a.id == b.id; }
};

}  // namespace nalvo::state
