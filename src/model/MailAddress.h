#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::model {

// One recipient entry split into display name and address. Nothing here
// lower-cases or validates the address unless a function says so.
struct MailAddress {
    std::optional<std::string> name;
    std::string email;  // may be empty

    friend bool operator==(const MailAddress&, const MailAddress&) = default;
};

// Reads an address list one character at a time as its syntax does: quoted strings
// (with backslash escapes) and angle brackets hide the separators within them.
class AddressListScanner {
public:
    enum class Place { quoted, openBracket, closeBracket, inBrackets, topLevel };
    // `typed`: read as a person types a recipient, where a quote inside a word
    // (Jo"hn <john@example.com>) is a letter of it and starts no quoted string.
    explicit AddressListScanner(bool typed = false) : typed_(typed) {}
    Place next(char c) {
        const char before = previous_;
        previous_ = c;
        if (escaped_) {
            escaped_ = false;
            return Place::quoted;
        }
        if (insideQuotes_ && c == '\\') {
            escaped_ = true;
            return Place::quoted;
        }
        if (c == '"' && (insideQuotes_ || !typed_ || startsWord(before))) {
            insideQuotes_ = !insideQuotes_;
            return Place::quoted;
        }
        if (insideQuotes_) return Place::quoted;
        if (c == '<') {
            ++angleDepth_;
            return Place::openBracket;
        }
        if (c == '>') {
            angleDepth_ = angleDepth_ > 0 ? angleDepth_ - 1 : 0;
            return Place::closeBracket;
        }
        return angleDepth_ > 0 ? Place::inBrackets : Place::topLevel;
    }

private:
    static bool startsWord(char before) {
        return before == '\0' || before == ' ' || before == '\t' || before == '\r' || before == '\n' ||
               before == ',' || before == ';' || before == '<' || before == '>' || before == '(' || before == ')';
    }

    bool typed_ = false;
    char previous_ = '\0';
    bool insideQuotes_ = false;
    bool escaped_ = false;
    int angleDepth_ = 0;
};

// Cuts recipient text at commas outside double quotes and angle brackets; entries
// are trimmed, empty ones dropped. A semicolon does not separate.
std::vector<std::string> splitAddressList(std::string_view text);
// `Name <address>` (by the last "<" and ">") or a bare address.
MailAddress parseAddress(std::string_view entry);
// One entry as the compose window and the send read it: parseAddress by the brackets
// outside quoted strings; an entry without exactly one pair of them is no single
// mailbox and stays whole as its address, which the address rule then refuses. An
// address in brackets written as one quoted string is read as that string's text. A
// quote inside a word of the name (Jo"hn) is a letter, as the person meant it.
MailAddress parseRecipientEntry(std::string_view entry);
// The entries with a non-empty address.
std::vector<MailAddress> parseAddressList(std::string_view text);
// The same, each entry read by parseRecipientEntry: the recipients a draft is sent to.
std::vector<MailAddress> parseRecipientList(std::string_view text);
std::vector<std::string> parseEmailAddresses(std::string_view text);
// 3 to 254 characters, exactly one "@" with text on both sides, a "." after it; no
// control character, white space or header syntax (<>,;:"()\) inside.
bool isValidEmailAddress(std::string_view text);
// A C0 or C1 control character or DEL (CR, LF, NUL and ESC among them).
bool containsControlCharacter(std::string_view text);
// Every non-empty address of the list is valid; the empty list is valid.
bool isValidAddressList(std::string_view text);
// "address", "Name <address>" or "\"Na\\\"me, X\" <address>"; "" for an empty address.
std::string formatAddress(const std::optional<std::string>& name, std::string_view email);
// One entry that parseRecipientEntry reads back as this name and trimmed address,
// whatever the address holds: formatAddress, or the address as a quoted string in
// brackets when it holds quotes, commas or brackets.
std::string formatRecipientEntry(const std::optional<std::string>& name, std::string_view email);
// Recipients written so that parseRecipientList reads them back as they are.
std::string formatRecipientList(const std::vector<MailAddress>& addresses);
std::vector<std::string> normalizeAddressList(std::string_view text);
std::string formatAddressList(const std::vector<MailAddress>& addresses);
// Keep the first of each address, compared ignoring letter case; order kept.
std::vector<std::string> deduplicateEmails(const std::vector<std::string>& emails);
std::vector<MailAddress> deduplicateAddresses(const std::vector<MailAddress>& addresses);

}  // namespace nalvo::model
