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

// Cuts recipient text at commas outside double quotes and angle brackets; entries
// are trimmed, empty ones dropped. A semicolon does not separate.
std::vector<std::string> splitAddressList(std::string_view text);
// `Name <address>` (by the last "<" and ">") or a bare address.
MailAddress parseAddress(std::string_view entry);
// One entry as the compose window and the send read it: parseAddress, but an entry
// with more than one "<" or ">" outside quotes is no single mailbox and stays whole
// as its address, which the address rule then refuses.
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
std::vector<std::string> normalizeAddressList(std::string_view text);
std::string formatAddressList(const std::vector<MailAddress>& addresses);
// Keep the first of each address, compared ignoring letter case; order kept.
std::vector<std::string> deduplicateEmails(const std::vector<std::string>& emails);
std::vector<MailAddress> deduplicateAddresses(const std::vector<MailAddress>& addresses);

}  // namespace nalvo::model
