#include "model/MailAddress.h"

#include <unordered_set>

#include "model/TextUtilities.h"

namespace nalvo::model {

std::vector<std::string> splitAddressList(std::string_view text) {
    std::vector<std::string> entries;
    std::string current;
    auto finishEntry = [&] {
        std::string_view trimmed = trimWhitespace(current);
        if (!trimmed.empty()) {
            entries.emplace_back(trimmed);
        }
        current.clear();
    };
    AddressListScanner scanner;
    for (char c : text) {
        if (scanner.next(c) == AddressListScanner::Place::topLevel && c == ',') {
            finishEntry();
            continue;
        }
        current.push_back(c);
    }
    finishEntry();
    return entries;
}

namespace {

// The text of a name written as one quoted string, backslash escapes undone; none
// when the name is not exactly one quoted string.
std::optional<std::string> quotedStringContent(std::string_view name) {
    if (name.size() < 2 || name.front() != '"') {
        return std::nullopt;
    }
    std::string content;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\\' && i + 1 < name.size()) {
            content.push_back(name[++i]);
        } else if (c == '"') {
            return i + 1 == name.size() ? std::optional(content) : std::nullopt;
        } else {
            content.push_back(c);
        }
    }
    return std::nullopt;
}

// RFC 5322 specials: a name holding one is only read back as one phrase when quoted.
bool isSpecial(char c) {
    return std::string_view("()<>[]:;@\\,.\"").find(c) != std::string_view::npos;
}

}  // namespace

MailAddress parseAddress(std::string_view entry) {
    std::string_view text = trimWhitespace(entry);
    auto open = text.rfind('<');
    auto close = text.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        MailAddress address;
        address.email = std::string(trimWhitespace(text.substr(open + 1, close - open - 1)));
        std::string_view name = trimWhitespace(text.substr(0, open));
        if (auto unquoted = quotedStringContent(name)) {
            if (!unquoted->empty()) {
                address.name = std::move(*unquoted);
            }
            return address;
        }
        while (!name.empty() && name.front() == '"') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == '"') {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            address.name = std::string(name);
        }
        return address;
    }
    return {std::nullopt, std::string(text)};
}

MailAddress parseRecipientEntry(std::string_view entry) {
    std::string_view text = trimWhitespace(entry);
    int opens = 0;
    int closes = 0;
    AddressListScanner scanner;
    for (char c : text) {
        const auto place = scanner.next(c);
        opens += place == AddressListScanner::Place::openBracket;
        closes += place == AddressListScanner::Place::closeBracket;
    }
    // "x <, a@b.example, Eve <eve@c.example>" is no single mailbox: read by its last
    // brackets it would show a name holding one address and send to another.
    if (opens > 1 || closes > 1) return {std::nullopt, std::string(text)};
    return parseAddress(text);
}

std::vector<MailAddress> parseAddressList(std::string_view text) {
    std::vector<MailAddress> result;
    for (const auto& entry : splitAddressList(text)) {
        MailAddress address = parseAddress(entry);
        if (!address.email.empty()) {
            result.push_back(std::move(address));
        }
    }
    return result;
}

std::vector<MailAddress> parseRecipientList(std::string_view text) {
    std::vector<MailAddress> result;
    for (const auto& entry : splitAddressList(text)) {
        MailAddress address = parseRecipientEntry(entry);
        if (!address.email.empty()) result.push_back(std::move(address));
    }
    return result;
}

std::vector<std::string> parseEmailAddresses(std::string_view text) {
    std::vector<std::string> result;
    for (auto& address : parseAddressList(text)) {
        result.push_back(std::move(address.email));
    }
    return result;
}

bool isValidEmailAddress(std::string_view text) {
    std::string_view trimmed = trimWhitespace(text);
    if (trimmed.size() < 3) {
        return false;  // fewer bytes than 3 means fewer than 3 characters
    }
    // The address is sent byte for byte: invalid UTF-8 would be repaired on the way
    // into a different address than the one checked.
    if (!isValidUTF8(trimmed)) {
        return false;
    }
    std::size_t count = characterCount(trimmed);
    if (count < 3 || count > 254) {
        return false;
    }
    // An address is shown in one place and written into a header in another: a
    // character that ends or hides part of it (a control character, CR LF, a NUL a
    // label stops at) or that the header reads as syntax (white space, brackets,
    // quotes, separators, a group's colon) would make the two differ.
    if (containsControlCharacter(trimmed) ||
        trimmed.find_first_of(" \t<>,;:\"()\\") != std::string_view::npos) {
        return false;
    }
    auto at = trimmed.find('@');
    if (at == std::string_view::npos || trimmed.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    std::string_view local = trimmed.substr(0, at);
    std::string_view domain = trimmed.substr(at + 1);
    return !local.empty() && !domain.empty() && domain.find('.') != std::string_view::npos;
}

bool containsControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

bool isValidAddressList(std::string_view text) {
    for (const auto& email : parseEmailAddresses(text)) {
        if (!isValidEmailAddress(email)) {
            return false;
        }
    }
    return true;
}

std::string formatAddress(const std::optional<std::string>& name, std::string_view email) {
    std::string_view trimmedEmail = trimWhitespace(email);
    if (trimmedEmail.empty()) {
        return {};
    }
    if (!name || name->empty()) {
        return std::string(trimmedEmail);
    }
    std::string escaped;
    bool needsQuotes = false;
    for (char c : *name) {
        needsQuotes = needsQuotes || isSpecial(c);
        if (c == '"' || c == '\\') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    std::string result;
    if (needsQuotes) {
        result = "\"" + escaped + "\"";
    } else {
        result = std::move(escaped);
    }
    result += " <";
    result += trimmedEmail;
    result += ">";
    return result;
}

std::vector<std::string> normalizeAddressList(std::string_view text) {
    std::vector<std::string> result;
    for (const auto& address : parseAddressList(text)) {
        result.push_back(formatAddress(address.name, address.email));
    }
    return result;
}

std::string formatAddressList(const std::vector<MailAddress>& addresses) {
    std::string result;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) {
            result += ", ";
        }
        result += formatAddress(addresses[i].name, addresses[i].email);
    }
    return result;
}

std::vector<std::string> deduplicateEmails(const std::vector<std::string>& emails) {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (const auto& email : emails) {
        if (seen.insert(lowercased(email)).second) {
            result.push_back(email);
        }
    }
    return result;
}

std::vector<MailAddress> deduplicateAddresses(const std::vector<MailAddress>& addresses) {
    std::vector<MailAddress> result;
    std::unordered_set<std::string> seen;
    for (const auto& address : addresses) {
        if (seen.insert(lowercased(address.email)).second) {
            result.push_back(address);
        }
    }
    return result;
}

}  // namespace nalvo::model
