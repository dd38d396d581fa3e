#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::editor {

class ComposeBodyText;

// The address typed in the link sheet as the link to insert: trimmed, "https://" put
// in front of a bare host, kept as typed when it holds "://". Only web, mail and
// telephone links come out ("mailto:x" stays "mailto:x"); any other scheme, text that
// is no URL, or nothing at all gives none.
std::optional<std::string> normalizedLinkURL(std::string_view typed);

// Whether a click on the link in read-only rich text may open it: http and https with
// a host, and mailto.
bool previewOpensLink(std::string_view url);

// Puts the link on the selected text as one undo step and tells the body that its
// text changed; the caret then stands after the link, and what is typed there is no
// part of it. False, and nothing changed, when no text is selected.
bool applyLinkToSelection(ComposeBodyText& body, const std::string& url);

}  // namespace nalvo::editor
