#include "model/MailtoLink.h"

#include "base/ASCIIText.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

// Characters that look like the "@" or the "." of an address but are not, so the
// label reads one domain and the mail goes to another. Some mail systems also
// fold the ideographic full stops to "." (IDNA).
bool looksLikeAtOrDot(UChar32 c) {
    switch (c) {
    case 0xFF20: case 0xFE6B:                               // full-width and small "@"
    case 0x3002: case 0xFF0E: case 0xFF61: case 0xFE52:     // ideographic, full-width, small full stops
    case 0x2024: case 0x2027: case 0x06D4: case 0x0701: case 0x0702: case 0xA4F8: case 0x2E3C:
        return true;
    default: return false;
    }
}

// A character an address shown in a window must not hold: one that draws nothing
// (zero-width, joiners, fillers, a blank), turns the text around (direction marks,
// overrides and isolates), is white space, or stands in for "@" or ".".
bool disguisesAddress(UChar32 c) {
    if (looksLikeAtOrDot(c) || u_isUWhiteSpace(c) || c == 0x2800) return true;
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL))
        return true;
    const auto type = u_charType(c);
    return type == U_FORMAT_CHAR || type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED;
}

bool holdsDisguise(std::string_view entry) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data());
    const auto length = static_cast<std::int32_t>(entry.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || disguisesAddress(c)) return true;
    }
    return false;
}

// Adds the entries of a recipient item, each a bare address without a disguise; the
// refusal when one is not, or when the link's recipients pass the bound.
std::optional<Reason> appendRecipients(std::vector<std::string>& list, std::string_view value, std::size_t& count) {
    for (auto& entry : splitAddressList(value)) {
        if (!isBareAddress(entry)) return Reason::displayName;
        if (holdsDisguise(entry)) return Reason::disguisedAddress;
        if (++count > MailtoLink::maxRecipients) return Reason::tooManyRecipients;
        list.push_back(std::move(entry));
    }
    return std::nullopt;
}

MailtoReading refused(Reason reason, std::string field = {}) {
    return {std::nullopt, MailtoRefusal{reason, std::move(field)}};
}

}  // namespace

MailtoReading MailtoLink::read(std::string_view url) {
    // Bounded before anything is decoded or split.
    if (url.size() > maxLinkBytes) return refused(Reason::tooLong);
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
    std::size_t recipients = 0;
    if (auto problem = appendRecipients(link.to, *decodedPath.text, recipients)) return refused(*problem, "to");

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
            if (auto problem = appendRecipients(list, *value.text, recipients)) return refused(*problem, key);
        } else if (key == "subject") {
            link.subject = std::move(*value.text);
        } else if (key == "body") {
            link.body = normalizeLineBreaks(*value.text);
        }
    }
    return {std::move(link), {}};
}

}  // namespace nalvo::model
