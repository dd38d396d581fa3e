#include "model/MailtoLink.h"

#include "base/ASCIIText.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

namespace nalvo::model {

namespace {

using Reason = MailtoRefusal::Reason;

// A decoded component, or why it could not be taken.
struct Decoded {
    std::optional<std::string> text;
    Reason problem = Reason::unreadable;
};

// Percent-decodes one URL component; "+" stays a plus sign. Refused on a broken
// escape or on bytes that are not UTF-8, as a URL parser would refuse them, and on a
// control character: a label stops at a NUL and a header drops it, so a link could
// show one recipient and send to another.
Decoded decodeComponent(std::string_view text) {
    auto decoded = percentDecode(text);
    if (!decoded || !isValidUTF8(*decoded)) return {};
    if (containsControlCharacter(*decoded)) return {std::nullopt, Reason::controlCharacter};
    return {std::move(decoded)};
}

// The body may hold line breaks and tabs; an item we ignore is only decoded.
Decoded decodeValue(std::string_view key, std::string_view text) {
    if (key == "to" || key == "cc" || key == "bcc" || key == "subject") {
        return decodeComponent(text);
    }
    auto decoded = percentDecode(text);
    if (!decoded || !isValidUTF8(*decoded)) return {};
    if (key == "body") {
        std::string rest = *decoded;
        std::erase_if(rest, [](char c) { return c == '\r' || c == '\n' || c == '\t'; });
        if (containsControlCharacter(rest)) return {std::nullopt, Reason::controlCharacter};
    }
    return {std::move(decoded)};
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

// A link names bare addresses only: a display name, or angle brackets outside
// a quoted string, would let the window show one address and the mail go to another.
bool isBareAddress(std::string_view entry) {
    AddressListScanner scanner;
    for (char c : entry) {
        const auto place = scanner.next(c);
        if (place == AddressListScanner::Place::openBracket || place == AddressListScanner::Place::closeBracket)
            return false;
    }
    return true;
}

// The entries of a recipient item; false when one of them is not a bare address.
bool appendRecipients(std::vector<std::string>& list, std::string_view value) {
    for (auto& entry : splitAddressList(value)) {
        if (!isBareAddress(entry)) return false;
        list.push_back(std::move(entry));
    }
    return true;
}

MailtoReading refused(Reason reason, std::string field = {}) {
    return {std::nullopt, MailtoRefusal{reason, std::move(field)}};
}

}  // namespace

MailtoReading MailtoLink::read(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return refused(Reason::notMailto);
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(url[i], i == 0)) {
            return refused(Reason::notMailto);
        }
    }
    if (lowercased(url.substr(0, colon)) != "mailto") {
        return refused(Reason::notMailto);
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
    if (!decodedPath.text) {
        return refused(decodedPath.problem, "to");
    }
    MailtoLink link;
    if (!appendRecipients(link.to, *decodedPath.text)) {
        return refused(Reason::displayName, "to");
    }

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
        if (!name.text) {
            return refused(name.problem);
        }
        std::string key = lowercased(*name.text);
        auto value = decodeValue(key, rawValue);
        const bool known = key == "to" || key == "cc" || key == "bcc" || key == "subject" || key == "body";
        if (!value.text) {
            return refused(value.problem, known ? key : std::string());
        }
        if (key == "to" || key == "cc" || key == "bcc") {
            auto& list = key == "to" ? link.to : key == "cc" ? link.cc : link.bcc;
            if (!appendRecipients(list, *value.text)) return refused(Reason::displayName, key);
        } else if (key == "subject") {
            link.subject = std::move(*value.text);
        } else if (key == "body") {
            link.body = normalizeLineBreaks(*value.text);
        }
    }
    return {std::move(link), {}};
}

}  // namespace nalvo::model
