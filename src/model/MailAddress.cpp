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

namespace {

// A display name as written before the address: one quoted string is its text,
// otherwise quotes at both ends are stripped; empty becomes none.
std::optional<std::string> readDisplayName(std::string_view written) {
    std::string_view name = trimWhitespace(written);
    if (auto unquoted = quotedStringContent(name)) {
        if (unquoted->empty()) return std::nullopt;
        return unquoted;
    }
    while (!name.empty() && name.front() == '"') {
        name.remove_prefix(1);
    }
    while (!name.empty() && name.back() == '"') {
        name.remove_suffix(1);
    }
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// The name as formatAddress writes it: escaped, and quoted when it holds a special.
std::string writtenDisplayName(std::string_view name) {
    std::string escaped;
    bool needsQuotes = false;
    for (char c : name) {
        needsQuotes = needsQuotes || isSpecial(c);
        if (c == '"' || c == '\\') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return needsQuotes ? "\"" + escaped + "\"" : escaped;
}

}  // namespace

MailAddress parseAddress(std::string_view entry) {
    std::string_view text = trimWhitespace(entry);
    auto open = text.rfind('<');
    auto close = text.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        MailAddress address;
        address.email = std::string(trimWhitespace(text.substr(open + 1, close - open - 1)));
        address.name = readDisplayName(text.substr(0, open));
        return address;
    }
    return {std::nullopt, std::string(text)};
}

MailAddress parseRecipientEntry(std::string_view entry) {
    std::string_view text = trimWhitespace(entry);
    int opens = 0;
    int closes = 0;
    std::size_t open = 0;
    std::size_t close = 0;
    AddressListScanner scanner(true);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto place = scanner.next(text[i]);
        if (place == AddressListScanner::Place::openBracket) {
            ++opens;
            open = i;
        } else if (place == AddressListScanner::Place::closeBracket) {
            ++closes;
            close = i;
        }
    }
    // Only brackets outside quoted strings mark the address: "x <, a@b.example, Eve
    // <eve@c.example>" or "\"Eve <eve@c.example>\"" is no single mailbox, and read by
    // its last brackets it would show a name holding one address and send to another.
    if (opens != 1 || closes != 1 || close < open) return {std::nullopt, std::string(text)};
    MailAddress address;
    const std::string_view inside = trimWhitespace(text.substr(open + 1, close - open - 1));
    // An address written as one quoted string is that string's text: how an address
    // holding quotes, commas or brackets is written so that it reads back as itself.
    if (auto unquoted = quotedStringContent(inside)) address.email = std::string(trimWhitespace(*unquoted));
    else address.email = std::string(inside);
    address.name = readDisplayName(text.substr(0, open));
    return address;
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
    return writtenDisplayName(*name) + " <" + std::string(trimmedEmail) + ">";
}

std::string formatRecipientEntry(const std::optional<std::string>& name, std::string_view email) {
    std::string plain = formatAddress(name, email);
    if (plain.empty()) return plain;
    // Read as one of a list: an open quote or bracket would take in the next entry.
    const std::vector<MailAddress> readBack = parseRecipientList(plain + ", a@b.c");
    if (readBack.size() == 2 && readBack[0].email == trimWhitespace(email)) return plain;
    const bool named = name && !name->empty();
    // The address holds quotes, commas or brackets: one quoted string in brackets.
    std::string written = named ? writtenDisplayName(*name) + " <\"" : "<\"";
    for (char c : trimWhitespace(email)) {
        if (c == '"' || c == '\\') written.push_back('\\');
        written.push_back(c);
    }
    written += "\">";
    return written;
}

std::string formatRecipientList(const std::vector<MailAddress>& addresses) {
    std::string result;
    for (const auto& address : addresses) {
        std::string entry = formatRecipientEntry(address.name, address.email);
        if (entry.empty()) continue;
        if (!result.empty()) result += ", ";
        result += entry;
    }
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
