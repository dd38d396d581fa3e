#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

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

}  // namespace FuzzyMatcher

}  // namespace nalvo::search
