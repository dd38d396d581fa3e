#pragma once

#include "model/MailAddress.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nalvo::compose {

// One recipient of the compose window: tokens, suggestion rows and mentions.
using RecipientAddress = model::MailAddress;

// Comma, semicolon, LF and CR end a typed recipient, outside double quotes and angle
// brackets only ("Doe, John" <j@x.example> is one recipient).
bool isRecipientSeparator(char c);
// A separator outside quotes and angle brackets.
bool containsRecipientSeparator(std::string_view text);

// A recipient as it may reach a header: control characters (CR and LF included)
// removed from name and address, both trimmed; a name left empty becomes none.
RecipientAddress headerSafeRecipient(std::optional<std::string> name, std::string_view email);

// The address a badge shows beside its name, none when the name alone will do. A
// name that holds "@" reads as an address: the real one must show with it.
std::optional<std::string> addressBesideName(const RecipientAddress& recipient);

// An address cut to about `maxCharacters` characters for a badge: the middle of the
// part before the last "@" gives way to "…", the domain always shows whole, since it
// says where the mail goes. Unchanged when it fits; text without "@" loses its middle.
std::string shortenedAddress(std::string_view address, std::size_t maxCharacters);

// What one recipient field holds besides its text: the tokens, the text being typed,
// the completion rows and the highlighted row. Display-free; the widget feeds it the
// entry's live text and the field's text, and writes back what it says. Main thread.
class RecipientTokenModel {
public:
    // Completion rows for a trimmed query, leaving out lower-cased addresses.
    using SuggestionSource =
        std::function<std::vector<RecipientAddress>(std::string_view query, const std::set<std::string>& excluded)>;

    explicit RecipientTokenModel(SuggestionSource suggestionSource = {});

    const std::vector<RecipientAddress>& recipients() const { return recipients_; }
    const std::string& draftInput() const { return draftInput_; }
    const std::vector<RecipientAddress>& suggestions() const { return suggestions_; }
    std::optional<std::size_t> highlightedSuggestion() const { return highlighted_; }

    // The field's text parsed into tokens (not deduplicated), each made header-safe as
    // a typed one is; true when they changed.
    bool readRecipientsFromText(std::string_view text);
    // The tokens as recipient text ("a@x.com, Ann <b@y.com>").
    std::string formattedText() const;
    // The text to write into the field, none when `currentText` already says it.
    std::optional<std::string> textToWrite(std::string_view currentText) const;

    // The input changed: suggestions follow it. True when it holds a separator, so
    // the caller splits it on a later turn (commitSeparatedInput with the live text).
    bool setDraftInput(std::string value);
    // Every piece before a separator (outside quotes and angle brackets) becomes a
    // token; the rest stays as the input.
    // True when the tokens changed.
    bool commitSeparatedInput(std::string_view liveText);
    // Everything typed becomes tokens, split at every separator outside quotes and
    // angle brackets, and the input
    // empties. Given the entry's live text, so a paste committed at once is never
    // stale nor one token. True when the tokens changed.
    bool commitDraftInput(std::string_view liveText);
    // One typed entry (model::parseRecipientEntry); blank text or an empty address
    // adds nothing.
    bool addRecipientText(std::string_view piece);
    // Appended unless the address (ignoring case) is a token already.
    bool appendRecipient(std::optional<std::string> name, std::string_view email);
    // Every token with that address, ignoring case.
    bool removeRecipient(std::string_view email);
    // Backspace in an empty input.
    bool removeLastRecipient();

    // Up (-1) and Down (+1): clamped, never wrapping; false without rows.
    bool moveHighlight(int delta);
    // Takes the highlighted row as a token; false when none is highlighted.
    bool acceptHighlightedSuggestion();
    void acceptSuggestion(const RecipientAddress& suggestion);

    // The lower-cased addresses of the tokens.
    std::set<std::string> tokenAddresses() const;

private:
    void updateSuggestions();
    void clearSuggestions();
    void countKeys();

    SuggestionSource suggestionSource_;
    std::vector<RecipientAddress> recipients_;
    std::unordered_map<std::string, std::size_t> keyCounts_;  // lower-cased address: tokens
    std::string draftInput_;
    std::vector<RecipientAddress> suggestions_;
    std::optional<std::size_t> highlighted_;
};

}  // namespace nalvo::compose
