#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::state {

// What copying a message link puts on the clipboard: an HTML anchor, the same
// link as an RTF document, and the bare address for plain-text targets.
struct MessageLinkPayloads {
    std::string html;
    std::optional<std::string> rtf;  // none when the text can't be written as RTF
    std::string plainText;

    friend bool operator==(const MessageLinkPayloads&, const MessageLinkPayloads&) = default;
};

// `title` is the link text; an empty title shows the address itself.
MessageLinkPayloads messageLinkPayloads(std::string_view address, std::string_view title);

}  // namespace nalvo::state
