/*
 * Ranks the commands of the command panel against typed text. The query is lowercased and split
 * into words; with no words the recent commands come first and the rest follow, otherwise a
 * command must contain every word somewhere in its title, detail or keywords, and a prefix match
 * in the title puts it in the leading group. Within a group the commands keep the order they were
 * given in. The results are copies, and nothing is remembered between calls.
 */
#include "state/PaletteFiltering.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>

#include "model/TextUtilities.h"

namespace nalvo::state {

namespace {

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    int32_t index = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (index < length) {
        const int32_t start = index;
        UChar32 c;
        U8_NEXT(text.data(), index, length, c);
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is gathered.
            current.clear();
        } else {
            // Malformed UTF-8 gives a negative c; its bytes are kept as they are and do not split
            // the piece.
            current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

std::vector<PaletteCommand> filterPaletteCommands(const std::vector<PaletteCommand>& commands, std::string_view query,
                                                  const std::vector<std::string>& recentCommandIDs) {
    const std::vector<std::string> words = splitAtWhitespace(model::lowercased(query));
    if (words.empty()) {
        std::vector<PaletteCommand> result;
        std::set<std::string> taken;
        for (const std::string& id : recentCommandIDs) {
            auto found = std::find_if(commands.begin(), commands.end(),
                                      [&](const PaletteCommand& command) { return command.id == id; });
            // An id without a command is skipped, and the set keeps a repeated id from listing its
            // command twice: ids b, b, x with commands a, b give b, then a.
            if (found != commands.end() && taken.insert(found->id).second) result.push_back(*found);
        }
        for (const PaletteCommand& command : commands) {
            if (!taken.contains(command.id)) result.push_back(command);
        }
        return result;
    }

    std::vector<PaletteCommand> titleMatches;
    std::vector<PaletteCommand> otherMatches;
    for (const PaletteCommand& command : commands) {
        const std::string title = model::lowercased(command.title);
        // The blanks between the parts keep a query word, which holds no whitespace, from matching
        // across two of them.
        std::string searchable = title + " " + command.detail.value_or("");
        for (const std::string& keyword : command.keywords) searchable += " " + keyword;
        searchable = model::lowercased(searchable);
        const bool matches = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
            return searchable.find(word) != std::string::npos;
        });
        if (!matches) continue;
        const std::string& first = words.front();
        bool titleMatch = title.starts_with(first);
        // The first query word may start any word of the title: "lab" puts "Add Label" in the
        // leading group, while "abel" is found only inside a word and leaves it in the second.
        for (const std::string& titleWord : splitAtBlanks(title)) titleMatch = titleMatch || titleWord.starts_with(first);
        (titleMatch ? titleMatches : otherMatches).push_back(command);
    }
    titleMatches.insert(titleMatches.end(), otherMatches.begin(), otherMatches.end());
    return titleMatches;
}

}  // namespace nalvo::state
