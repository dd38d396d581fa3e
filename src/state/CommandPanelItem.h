#pragma once

#include "model/MailMessage.h"
#include "state/PaletteCommand.h"

#include <string>
#include <variant>

namespace nalvo::state {

// One row of the panel in command mode. No equality; identified by id().
struct CommandPanelItem {
    struct SearchMail {
        std::string query;
    };
    using Row = std::variant<PaletteCommand, SearchMail, model::MailMessage>;

    Row row;

    // "command|<command id>", "searchMail" (the query is left out so the row keeps
    // its identity while the query is typed), or "mail|<MESSAGE-UUID>".
    std::string id() const;
};

}  // namespace nalvo::state
