#pragma once

#include "base/Instant.h"
#include "model/MailThread.h"
#include "state/CommandPanelItem.h"
#include "state/SearchPanelMode.h"
#include "state/SearchSuggestion.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

// One line of the panel's list: a row the user can highlight and activate (it has an
// index), or the "Messages" header between the suggestions and the mail rows.
struct SearchPanelLine {
    enum class Kind { command, searchMail, message, suggestion, clearRecent, messagesHeader };

    Kind kind = Kind::command;
    std::string id;                     // stable while the query is typed: the list's identity
    std::optional<std::int64_t> index;  // none for the header
    std::string symbol;
    std::string title;                   // shown verbatim
    std::optional<std::string> detail;   // secondary, after the title
    std::optional<std::string> trailing; // a shortcut or a date, at the end
    std::string tooltip;
    bool headerFollowsRows = false;  // the header's space above: 8 after rows, 2 at the top

    friend bool operator==(const SearchPanelLine&, const SearchPanelLine&) = default;
};

// Everything the panel shows for one state, without the highlight (which only
// repaints rows and so changes none of this).
struct SearchPanelContent {
    std::string modeSymbol;
    std::string placeholder;
    std::string fieldText;
    std::vector<SearchPanelLine> lines;  // empty: no divider and no list
    bool listScrolls = false;            // only the command list scrolls
    std::optional<std::string> hint;     // none: no hint line and no divider

    friend bool operator==(const SearchPanelContent&, const SearchPanelContent&) = default;
};

struct SearchPanelInputs {
    state::SearchPanelMode mode = state::SearchPanelMode::search;
    std::string commandQuery;
    std::string searchQuery;  // untrimmed
    // Commands mode: the rows in order.
    std::vector<state::CommandPanelItem> commandItems;
    // Search mode: the suggestions as shown (none while they are off) and the mail rows.
    std::vector<state::SearchSuggestion> suggestions;
    std::vector<model::MailThread> mailThreads;
    Instant now;
    // The list date of a message (the message list's own form).
    std::function<std::string(Instant date, Instant now)> listDate;
};

SearchPanelContent searchPanelContent(const SearchPanelInputs& inputs);

// The mail row of a message: sender name (else address), subject (else "(No
// subject)") and the list date of its internal date, else its header date.
SearchPanelLine messagePanelLine(const model::MailMessage& message, std::string id, std::int64_t index,
                                 const SearchPanelInputs& inputs);

}  // namespace nalvo::ui
