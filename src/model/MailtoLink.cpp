#include "model/MailtoLink.h"

#include "base/ASCIIText.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

namespace nalvo::model {

namespace {

// Percent-decodes one URL component; "+" stays a plus sign. None on a broken escape
// or on bytes that are not UTF-8, as a URL parser would refuse them, and on a control
// character: a label stops at a NUL and a header drops it, so a link could show one
// recipient and send to another.
std::optional<std::string> decodeComponent(std::string_view text) {
    auto decoded = percentDecode(text);
    if (!decoded || !isValidUTF8(*decoded) || containsControlCharacter(*decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// The body may hold line breaks and tabs; an item we ignore is only decoded.
std::optional<std::string> decodeValue(std::string_view key, std::string_view text) {
    if (key == "to" || key == "cc" || key == "bcc" || key == "subject") {
        return decodeComponent(text);
    }
    auto decoded = percentDecode(text);
    if (!decoded || !isValidUTF8(*decoded)) {
        return std::nullopt;
    }
    if (key == "body") {
        std::string rest = *decoded;
        std::erase_if(rest, [](char c) { return c == '\r' || c == '\n' || c == '\t'; });
        if (containsControlCharacter(rest)) {
            return std::nullopt;
        }
    }
    return decoded;
}

bool isSchemeCharacter(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string normalizeLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // the "\n" that follows is kept
        }
        result.push_back(text[i]);
    }
    return result;
}

void append(std::vector<std::string>& list, std::vector<std::string> entries) {
    for (auto& entry : entries) {
        list.push_back(std::move(entry));
    }
}

}  // namespace

std::optional<MailtoLink> MailtoLink::fromURL(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(url[i], i == 0)) {
            return std::nullopt;
        }
    }
    if (lowercased(url.substr(0, colon)) != "mailto") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        rest = rest.substr(0, hash);
    }
    std::string_view path = rest;
    std::optional<std::string_view> query;
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        path = rest.substr(0, question);
        query = rest.substr(question + 1);
    }

    auto decodedPath = decodeComponent(path);
    if (!decodedPath) {
        return std::nullopt;
    }
    MailtoLink link;
    link.to = splitAddressList(*decodedPath);

    while (query) {
        std::string_view item = *query;
        if (auto amp = item.find('&'); amp != std::string_view::npos) {
            query = item.substr(amp + 1);
            item = item.substr(0, amp);
        } else {
            query.reset();
        }
        std::string_view rawName = item;
        std::string_view rawValue;
        if (auto equals = item.find('='); equals != std::string_view::npos) {
            rawName = item.substr(0, equals);
            rawValue = item.substr(equals + 1);
        }
        auto name = decodeComponent(rawName);
        if (!name) {
            return std::nullopt;
        }
        std::string key = lowercased(*name);
        auto value = decodeValue(key, rawValue);
        if (!value) {
            return std::nullopt;
        }
        if (key == "to") {
            append(link.to, splitAddressList(*value));
        } else if (key == "cc") {
            append(link.cc, splitAddressList(*value));
        } else if (key == "bcc") {
            append(link.bcc, splitAddressList(*value));
        } else if (key == "subject") {
            link.subject = std::move(*value);
        } else if (key == "body") {
            link.body = normalizeLineBreaks(*value);
        }
    }
    return link;
}

}  // namespace nalvo::model
