/*
 * Builds a row's identity by visiting the variant it holds; the prefixes keep command and message
 * ids apart, and a new row type needs its own overload.
 */
#include "state/CommandPanelItem.h"

namespace nalvo::state {

std::string CommandPanelItem::id() const {
    struct Identify {
        std::string operator()(const PaletteCommand& command) const { return "command|" + command.id; }
        std::string operator()(const SearchMail&) const { return "searchMail"; }
        std::string operator()(const model::MailMessage& message) const { return "mail|" + message.id.text(); }
    };
    return std::visit(Identify{}, row);
}

}  // namespace nalvo::state
