/*
 * Turns the text of a recipient field into tokens and back, and runs the completion list for the
 * text being typed. Typed or pasted text is split at separators, and each piece is parsed, made
 * header-safe and appended unless its address is a token already. Text read from the field takes
 * the same cleaning but may keep repeated addresses until the next append. The tokens and
 * keyCounts_ must change together, because appending relies on the counts to spot duplicates.
 * Suggestions are rebuilt whenever the input is set, and are cleared when it is committed or a row
 * is accepted.
 */
#include "viewrules/compose/RecipientTokenModel.h"

#include "compose/ComposeText.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::compose {

namespace {

using model::lowercased;

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string_view trimCommas(std::string_view text) {
    const auto first = text.find_first_not_of(',');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(',');
    return text.substr(first, last - first + 1);
}

// The stretches of `text` that end at a separator outside double quotes and angle
// brackets, read as a recipient list is (a backslash inside quotes takes the next
// character; a quote inside a word is a letter), and where the unfinished rest begins.
struct SeparatedPieces {
    std::vector<std::string_view> pieces;
    std::size_t restStart = 0;
};

SeparatedPieces separatedPieces(std::string_view text) {
    SeparatedPieces result;
    model::AddressListScanner scanner(true);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The scanner must see every character to keep track of quotes and brackets, so its call
        // stands first; with the operands swapped it would be skipped for ordinary letters.
        if (scanner.next(text[i]) == model::AddressListScanner::Place::topLevel && isRecipientSeparator(text[i])) {
            result.pieces.push_back(text.substr(result.restStart, i - result.restStart));
            result.restStart = i + 1;
        }
    }
    return result;
}

}  // namespace

bool isRecipientSeparator(char c) { return c == ',' || c == ';' || c == '\n' || c == '\r'; }

bool containsRecipientSeparator(std::string_view text) { return !separatedPieces(text).pieces.empty(); }

RecipientAddress headerSafeRecipient(std::optional<std::string> name, std::string_view email) {
    RecipientAddress result;
    if (name) {
        // Cleaning comes before trimming, so a space that sat behind a removed control character
        // at either end goes too.
        std::string safe = trimmed(headerSafe(*name));
        if (!safe.empty()) result.name = std::move(safe);
    }
    result.email = trimmed(headerSafe(email));
    return result;
}

std::optional<std::string> addressBesideName(const RecipientAddress& recipient) {
    if (!recipient.name || recipient.name->find('@') == std::string::npos) return std::nullopt;
    // A name that merely repeats the address, in whatever case, needs no second copy beside it.
    if (lowercased(trimmed(*recipient.name)) == lowercased(recipient.email)) return std::nullopt;
    return recipient.email;
}

std::string shortenedAddress(std::string_view address, std::size_t maxCharacters) {
    // Cut between code points, never inside one.
    const auto starts = [](std::string_view text) {
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
        return offsets;
    };
    if (starts(address).size() <= maxCharacters) return std::string(address);
    const auto at = address.rfind('@');
    const std::string_view local = at == std::string_view::npos ? address : address.substr(0, at);
    const std::string_view domain = at == std::string_view::npos ? std::string_view() : address.substr(at);
    const auto localStarts = starts(local);
    const std::size_t fixed = starts(domain).size() + 1;  // the domain with its "@", and "…"
    const std::size_t keep = std::max<std::size_t>(maxCharacters > fixed ? maxCharacters - fixed : 0, 2);
    // The local part is no longer than what would be kept, so cutting it would save nothing.
    if (keep >= localStarts.size()) return std::string(address);
    const std::size_t head = (keep + 1) / 2;
    const std::size_t tail = keep - head;
    return std::string(local.substr(0, localStarts[head])) + "\u2026" +
           std::string(local.substr(localStarts[localStarts.size() - tail])) + std::string(domain);
}

RecipientTokenModel::RecipientTokenModel(SuggestionSource suggestionSource)
    : suggestionSource_(std::move(suggestionSource)) {}

bool RecipientTokenModel::readRecipientsFromText(std::string_view text) {
    // The same reading and cleaning as a typed token: what a badge shows is what is sent.
    std::vector<RecipientAddress> parsed;
    for (auto& entry : model::parseRecipientList(text)) {
        RecipientAddress recipient = headerSafeRecipient(std::move(entry.name), entry.email);
        if (!recipient.email.empty()) parsed.push_back(std::move(recipient));
    }
    // Compares names, addresses and order. Unchanged tokens return early, with the counts still
    // valid for them.
    if (parsed == recipients_) return false;
    recipients_ = std::move(parsed);
    countKeys();
    return true;
}

// Written so that the send reads back every token, a red one too, as the badge shows it.
std::string RecipientTokenModel::formattedText() const { return model::formatRecipientList(recipients_); }

std::optional<std::string> RecipientTokenModel::textToWrite(std::string_view currentText) const {
    std::string formatted = formattedText();
    if (formatted == currentText) return std::nullopt;
    return formatted;
}

bool RecipientTokenModel::setDraftInput(std::string value) {
    draftInput_ = std::move(value);
    updateSuggestions();
    return containsRecipientSeparator(draftInput_);
}

bool RecipientTokenModel::commitSeparatedInput(std::string_view liveText) {
    bool changed = false;
    const SeparatedPieces separated = separatedPieces(liveText);
    // The call stands before `|| changed` so that every piece is added; the other way round, the
    // first success would short-circuit the rest.
    for (const auto piece : separated.pieces) changed = addRecipientText(piece) || changed;
    setDraftInput(std::string(liveText.substr(separated.restStart)));
    return changed;
}

bool RecipientTokenModel::commitDraftInput(std::string_view liveText) {
    bool changed = false;
    SeparatedPieces separated = separatedPieces(liveText);
    // The unfinished rest counts as a last piece here, whereas commitSeparatedInput leaves it in
    // the input.
    separated.pieces.push_back(liveText.substr(separated.restStart));
    for (const auto piece : separated.pieces) {
        const std::string text = trimmed(piece);
        changed = addRecipientText(trimCommas(text)) || changed;
    }
    draftInput_.clear();
    clearSuggestions();
    return changed;
}

bool RecipientTokenModel::addRecipientText(std::string_view piece) {
    const std::string text = trimmed(piece);
    if (text.empty()) return false;
    const model::MailAddress parsed = model::parseRecipientEntry(text);
    return appendRecipient(parsed.name, parsed.email);
}

// True can also mean that only old duplicates were merged, even though the new address was a token
// already.
bool RecipientTokenModel::appendRecipient(std::optional<std::string> name, std::string_view email) {
    RecipientAddress recipient = headerSafeRecipient(std::move(name), email);
    if (recipient.email.empty()) return false;
    bool changed = false;
    // Tokens read from text may name an address twice; an append keeps the first.
    if (keyCounts_.size() != recipients_.size()) {
        recipients_ = model::deduplicateAddresses(recipients_);
        countKeys();
        changed = true;
    }
    // The earlier token of an address keeps its name and place. A set, not a pass
    // over the list: a pasted list of thousands appends one token at a time.
    if (!keyCounts_.emplace(lowercased(recipient.email), 1).second) return changed;
    recipients_.push_back(std::move(recipient));
    return true;
}

bool RecipientTokenModel::removeRecipient(std::string_view email) {
    // The key is a copy of its own, so `email` may refer to the text of a token that is about to
    // be erased.
    const std::string key = lowercased(email);
    const auto before = recipients_.size();
    std::erase_if(recipients_, [&](const RecipientAddress& token) { return lowercased(token.email) == key; });
    keyCounts_.erase(key);
    return recipients_.size() != before;
}

bool RecipientTokenModel::removeLastRecipient() {
    if (recipients_.empty()) return false;
    const auto key = keyCounts_.find(lowercased(recipients_.back().email));
    // An earlier token may hold the same address, so the count goes down by one and the key leaves
    // only at 0. With tokens a, b and A, removing the last leaves a counted once.
    if (key != keyCounts_.end() && --key->second == 0) keyCounts_.erase(key);
    recipients_.pop_back();
    return true;
}

// Must run after recipients_ is replaced as a whole; the methods that add or remove tokens singly
// adjust the counts themselves.
void RecipientTokenModel::countKeys() {
    keyCounts_.clear();
    for (const auto& token : recipients_) ++keyCounts_[lowercased(token.email)];
}

bool RecipientTokenModel::moveHighlight(int delta) {
    if (suggestions_.empty()) return false;
    // With nothing highlighted the position is -1, so Down lands on row 0, and Up is clamped to 0
    // as well. Signed arithmetic is needed because an unsigned index would wrap below zero.
    const long current = highlighted_ ? static_cast<long>(*highlighted_) : -1;
    const long last = static_cast<long>(suggestions_.size()) - 1;
    highlighted_ = static_cast<std::size_t>(std::clamp(current + delta, 0L, last));
    return true;
}

bool RecipientTokenModel::acceptHighlightedSuggestion() {
    if (!highlighted_ || *highlighted_ >= suggestions_.size()) return false;
    // A copy, not a reference: acceptSuggestion empties suggestions_ before it reads its argument.
    const RecipientAddress chosen = suggestions_[*highlighted_];
    acceptSuggestion(chosen);
    return true;
}

void RecipientTokenModel::acceptSuggestion(const RecipientAddress& suggestion) {
    draftInput_.clear();
    clearSuggestions();
    appendRecipient(suggestion.name, suggestion.email);
}

std::set<std::string> RecipientTokenModel::tokenAddresses() const {
    std::set<std::string> result;
    for (const auto& token : recipients_) result.insert(lowercased(token.email));
    return result;
}

void RecipientTokenModel::updateSuggestions() {
    const std::string_view query = trimSpacesAndTabs(draftInput_);
    // Input that holds a separator is about to be split into tokens, so it is no query for one
    // person. The test for a source matters because calling an empty std::function throws.
    if (query.empty() || containsRecipientSeparator(query) || !suggestionSource_) {
        clearSuggestions();
        return;
    }
    suggestions_ = suggestionSource_(query, tokenAddresses());
    // The first row is highlighted after each new query, so accepting takes the top suggestion
    // unless the user moves; an earlier highlight is not carried over.
    highlighted_ = suggestions_.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void RecipientTokenModel::clearSuggestions() {
    suggestions_.clear();
    highlighted_.reset();
}

}  // namespace nalvo::compose
