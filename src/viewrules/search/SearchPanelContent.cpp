/*
 * Builds what the search panel displays from one set of inputs, in either commands mode or search
 * mode. Each mode has its own line builder, and both hand mail rows to messagePanelLine so that
 * they read alike. A line's index ties it to a selectable row, so the numbering here has to agree
 * with the order of the rows in the inputs; the header has no index.
 */
#include "viewrules/search/SearchPanelContent.h"

#include "model/TextUtilities.h"
#include "state/SearchPanelRows.h"

#include <variant>

namespace nalvo::ui {

namespace {

using Line = SearchPanelLine;
using state::SearchSuggestion;

// The return after the switch covers a value outside the three named kinds.
std::string suggestionSymbol(SearchSuggestion::Kind kind) {
    switch (kind) {
        case SearchSuggestion::Kind::recent: return "clock.arrow.circlepath";
        case SearchSuggestion::Kind::person: return "person.crop.circle";
        case SearchSuggestion::Kind::subject: return "text.alignleft";
    }
    return "clock.arrow.circlepath";
}

std::vector<Line> commandLines(const SearchPanelInputs& inputs) {
    std::vector<Line> lines;
    // Counts every item whatever its kind, so a line's index is also its item's position in
    // commandItems.
    std::int64_t index = 0;
    for (const auto& item : inputs.commandItems) {
        if (const auto* command = std::get_if<state::PaletteCommand>(&item.row)) {
            Line line;
            line.kind = Line::Kind::command;
            line.id = item.id();
            line.index = index;
            line.symbol = command->icon;
            line.title = command->title;
            line.detail = command->detail;
            line.trailing = command->shortcut;
            lines.push_back(std::move(line));
        } else if (const auto* searchMail = std::get_if<state::CommandPanelItem::SearchMail>(&item.row)) {
            Line line;
            line.kind = Line::Kind::searchMail;
            line.id = item.id();
            line.index = index;
            line.symbol = "magnifyingglass";
            line.title = "Search mail for \u201C" + searchMail->query + "\u201D";
            lines.push_back(std::move(line));
        } else {
            // std::get throws when the row holds another type, so a new kind of row needs its own
            // branch before this one.
            lines.push_back(messagePanelLine(std::get<model::MailMessage>(item.row), item.id(), index, inputs));
        }
        ++index;
    }
    return lines;
}

std::vector<Line> searchLines(const SearchPanelInputs& inputs) {
    std::vector<Line> lines;
    // Supplies the numbering after the suggestions: whether there is a clear row, and which index
    // each mail row takes.
    const auto rows = state::SearchPanelRows::of(inputs.suggestions, inputs.mailThreads.size());
    for (std::size_t k = 0; k < inputs.suggestions.size(); ++k) {
        const auto& suggestion = inputs.suggestions[k];
        Line line;
        line.kind = Line::Kind::suggestion;
        // The prefix keeps suggestion ids apart from the "thread|" ids in the same list.
        line.id = "suggestion|" + suggestion.id();
        line.index = static_cast<std::int64_t>(k);
        line.symbol = suggestionSymbol(suggestion.kind);
        line.title = suggestion.title;
        line.detail = suggestion.detail;
        lines.push_back(std::move(line));
    }
    if (const auto clear = rows.clearRowIndex()) {
        Line line;
        line.kind = Line::Kind::clearRecent;
        line.id = "clearRecent";
        line.index = *clear;
        line.symbol = "xmark.circle";
        line.title = "Clear Recent Searches";
        line.tooltip = "Remove all recent searches";
        lines.push_back(std::move(line));
    }
    // With no mail threads the header is left out too.
    if (inputs.mailThreads.empty()) return lines;
    Line header;
    header.kind = Line::Kind::messagesHeader;
    header.id = "messagesHeader";
    header.title = "Messages";
    // Read before the header itself is added; afterwards the list would never be empty.
    header.headerFollowsRows = !lines.empty();
    lines.push_back(std::move(header));
    for (std::size_t j = 0; j < inputs.mailThreads.size(); ++j) {
        const auto& thread = inputs.mailThreads[j];
        // A thread without messages gets no line, but its number j stays used. If thread 0 is
        // empty, thread 1 still asks for mailIndex(1), so later rows keep the index of their place
        // in mailThreads.
        if (thread.messages.empty()) continue;
        lines.push_back(messagePanelLine(thread.messages.front(), "thread|" + thread.id, rows.mailIndex(j), inputs));
    }
    return lines;
}

}  // namespace

SearchPanelLine messagePanelLine(const model::MailMessage& message, std::string id, std::int64_t index,
                                 const SearchPanelInputs& inputs) {
    Line line;
    line.kind = Line::Kind::message;
    line.id = std::move(id);
    line.index = index;
    line.symbol = "envelope";
    line.title = message.senderName && !message.senderName->empty() ? *message.senderName : message.senderEmail;
    line.detail = message.subject.empty() ? std::string("(No subject)") : message.subject;
    // Without a date function the line has no trailing text; calling an empty std::function would
    // throw.
    if (inputs.listDate) line.trailing = inputs.listDate(message.internalDate.value_or(message.date), inputs.now);
    return line;
}

SearchPanelContent searchPanelContent(const SearchPanelInputs& inputs) {
    SearchPanelContent content;
    // Any mode other than commands is handled as search further down.
    if (inputs.mode == state::SearchPanelMode::commands) {
        content.modeSymbol = "command";
        content.placeholder = "Type a command or search mail\u2026";
        content.fieldText = inputs.commandQuery;
        content.lines = commandLines(inputs);
        content.listScrolls = true;
        content.hint = "Enter runs the highlighted row. Ctrl+F searches mail. Esc closes.";
        return content;
    }
    // In this mode listScrolls keeps its default of false, and the hint stays unset until
    // something other than blanks is typed.
    content.modeSymbol = "magnifyingglass";
    content.placeholder = "Search mail\u2026";
    content.fieldText = inputs.searchQuery;
    content.lines = searchLines(inputs);
    // Trimmed of spaces and tabs only: a query holding a line break still counts as typed.
    if (!model::trimBlanks(inputs.searchQuery).empty())
        content.hint = "Enter shows all results in the list. Esc cancels.";
    return content;
}

}  // namespace nalvo::ui
