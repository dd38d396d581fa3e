// The raw source of a message for the original-message window.

#include "state/AppState.h"

#include "base/Base64.h"
#include "gmail/UTF8Text.h"

namespace nalvo::state {

namespace {

// Each Latin-1 byte is the code point of the same number: below 0x80 it stays one byte, otherwise
// it becomes two. 0xE9 gives 0xC3 0xA9.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where `char` is signed, 0xE9 would be negative, pass the test below and be copied as it
        // is.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Returns a view into the caller's text, valid as long as that text is; all blanks give an empty
// view.
std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Name and value pairs; folded lines joined to their header by one space.
std::vector<std::pair<std::string, std::string>> parseHeaderBlock(std::string_view block) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t start = 0;
    // `start` may equal the size, which reads one last empty line; `end + 1` then passes the size
    // and ends the loop.
    while (start <= block.size()) {
        const std::size_t end = std::min(block.find('\n', start), block.size());
        const std::string_view line = block.substr(start, end - start);
        start = end + 1;
        // "Subject: a" followed by a tab and "b" gives the value "a b". An indented line before
        // any header is treated like an ordinary line.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().second += " ";
            headers.back().second += trimSpacesAndTabs(line);
            continue;
        }
        // Split at the first colon, so "Subject: Re: hi" keeps "Re: hi" as its value. Lines
        // without a colon are dropped.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.emplace_back(std::string(trimSpacesAndTabs(line.substr(0, colon))),
                             std::string(trimSpacesAndTabs(line.substr(colon + 1))));
    }
    return headers;
}

}  // namespace

void ReadingState::showMessageSource(const UUID& messageID) {
    // Set before the token is raised, so whatever reacts to the token finds the new id.
    sourceWindowMessageID.set(messageID);
    sourceWindowToken.raise();
}

ReadingState::MessageSourceData ReadingState::decodeMessageSource(std::string_view raw) {
    auto bytes = decodeBase64URL(raw);
    if (!bytes) throw MessageSourceError(422, std::string(sourceUnreadableText));
    MessageSourceData source;
    // Has to come before the bytes are moved into `rawData`.
    source.rawText = gmail::isValidUTF8(*bytes) ? *bytes : latin1ToUTF8(*bytes);
    source.rawData = std::move(*bytes);
    std::string block;
    block.reserve(source.rawText.size());
    for (std::size_t i = 0; i < source.rawText.size(); ++i) {
        // Only a CR directly before an LF is left out, and only in `block`; `rawText` keeps its
        // line ends.
        if (source.rawText[i] == '\r' && i + 1 < source.rawText.size() && source.rawText[i + 1] == '\n') continue;
        block += source.rawText[i];
    }
    // The headers end at the first blank line. Without one the whole text is parsed as headers.
    if (const auto blank = block.find("\n\n"); blank != std::string::npos) block.resize(blank);
    source.headers = parseHeaderBlock(block);
    return source;
}

// Every failure reaches the caller as an exception: 404 for a message not in the store, 422 from
// the decoding, and whatever the token or the fetch throws.
Task<ReadingState::MessageSourceData> ReadingState::loadMessageSource(UUID messageID) {
    const auto message = owner_.messageStore().fetchMessage(messageID);
    if (!message) throw MessageSourceError(404, std::string(sourceNotStoredText));
    const std::string token = co_await owner_.accountList().accessToken(message->accountId);
    const std::string raw = co_await owner_.gmailClient().fetchRawMessage(message->gmailMessageId, token);
    co_return decodeMessageSource(raw);
}

}  // namespace nalvo::state
