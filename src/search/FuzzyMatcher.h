#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Instant.h"
#include "model/MailMessage.h"

namespace nalvo::search {

// Substring ranking of cached messages against typed text. Pure; any thread.
namespace FuzzyMatcher {

// Every term must occur in the subject, shown sender, sender address, snippet or
// recipients; "from:x" narrows by sender. Best first, ties newest first, then
// input order; at most `limit` messages.
std::vector<model::MailMessage> search(std::string_view query, const std::vector<model::MailMessage>& messages,
                                       std::size_t limit);
// The same over messages held elsewhere; only the ones found are copied.
std::vector<model::MailMessage> search(std::string_view query, const std::vector<const model::MailMessage*>& messages,
                                       std::size_t limit);

// The five texts a message is matched on, folded: subject, shown sender, sender
// address, snippet, recipients. Folding is most of a search's work, so a list searched
// at every keystroke keeps these beside it.
struct FoldedTexts {
    // The five texts one after another, so a message's texts are read from one place;
    // text i ends at `ends[i]`.
    std::string joined;
    std::array<std::uint32_t, 5> ends{};
    // The message's sort date, so ranking reads no message but the ones it keeps.
    Instant sortDate;
    std::string_view text(std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(joined).substr(start, ends[i] - start);
    }
    static FoldedTexts of(const model::MailMessage& message);
};
std::vector<FoldedTexts> foldedTextsOf(const std::vector<model::MailMessage>& messages);

// A message to rank with its folded texts.
struct Candidate {
    const model::MailMessage* message;
    const FoldedTexts* texts;
};
struct Ranking {
    // The positions in the candidates of every message that matched, in input order.
    std::vector<std::uint32_t> matched;
    // What `search` returns for the same messages.
    std::vector<model::MailMessage> best;
};
Ranking rank(std::string_view query, const std::vector<Candidate>& candidates, std::size_t limit);

// Whether every message `narrower` finds is also found by `broader`: each term and
// sender value of `broader` lies inside one of `narrower`'s ("inv" inside "invoice").
// Typing on at the end of a query mostly gives such a pair.
bool narrows(std::string_view broader, std::string_view narrower);

}  // namespace FuzzyMatcher

}  // namespace nalvo::search
