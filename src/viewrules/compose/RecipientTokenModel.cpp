#include "viewrules/compose/RecipientTokenModel.h"

#include "compose/ComposeText.h"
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

}  // namespace

bool isRecipientSeparator(char c) { return c == ',' || c == ';' || c == '\n' || c == '\r'; }

bool containsRecipientSeparator(std::string_view text) {
    return std::any_of(text.begin(), text.end(), isRecipientSeparator);
}

RecipientAddress headerSafeRecipient(std::optional<std::string> name, std::string_view email) {
    RecipientAddress result;
    if (name) {
        std::string safe = trimmed(headerSafe(*name));
        if (!safe.empty()) result.name = std::move(safe);
    }
    result.email = trimmed(headerSafe(email));
    return result;
}

RecipientTokenModel::RecipientTokenModel(SuggestionSource suggestionSource)
    : suggestionSource_(std::move(suggestionSource)) {}

bool RecipientTokenModel::readRecipientsFromText(std::string_view text) {
    auto parsed = model::parseAddressList(text);
    if (parsed == recipients_) return false;
    recipients_ = std::move(parsed);
    return true;
}

std::string RecipientTokenModel::formattedText() const { return model::formatAddressList(recipients_); }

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
    std::size_t start = 0;
    for (std::size_t i = 0; i < liveText.size(); ++i) {
        if (!isRecipientSeparator(liveText[i])) continue;
        changed = addRecipientText(liveText.substr(start, i - start)) || changed;
        start = i + 1;
    }
    setDraftInput(std::string(liveText.substr(start)));
    return changed;
}

bool RecipientTokenModel::commitDraftInput(std::string_view liveText) {
    bool changed = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= liveText.size(); ++i) {
        if (i < liveText.size() && !isRecipientSeparator(liveText[i])) continue;
        const std::string piece = trimmed(liveText.substr(start, i - start));
        changed = addRecipientText(trimCommas(piece)) || changed;
        start = i + 1;
    }
    draftInput_.clear();
    clearSuggestions();
    return changed;
}

bool RecipientTokenModel::addRecipientText(std::string_view piece) {
    const std::string text = trimmed(piece);
    if (text.empty()) return false;
    const model::MailAddress parsed = model::parseAddress(text);
    return appendRecipient(parsed.name, parsed.email);
}

bool RecipientTokenModel::appendRecipient(std::optional<std::string> name, std::string_view email) {
    RecipientAddress recipient = headerSafeRecipient(std::move(name), email);
    if (recipient.email.empty()) return false;
    auto grown = recipients_;
    grown.push_back(std::move(recipient));
    // The earlier token of an address keeps its name and place.
    grown = model::deduplicateAddresses(grown);
    if (grown == recipients_) return false;
    recipients_ = std::move(grown);
    return true;
}

bool RecipientTokenModel::removeRecipient(std::string_view email) {
    const std::string key = lowercased(email);
    const auto before = recipients_.size();
    std::erase_if(recipients_, [&](const RecipientAddress& token) { return lowercased(token.email) == key; });
    return recipients_.size() != before;
}

bool RecipientTokenModel::removeLastRecipient() {
    if (recipients_.empty()) return false;
    recipients_.pop_back();
    return true;
}

bool RecipientTokenModel::moveHighlight(int delta) {
    if (suggestions_.empty()) return false;
    const long current = highlighted_ ? static_cast<long>(*highlighted_) : -1;
    const long last = static_cast<long>(suggestions_.size()) - 1;
    highlighted_ = static_cast<std::size_t>(std::clamp(current + delta, 0L, last));
    return true;
}

bool RecipientTokenModel::acceptHighlightedSuggestion() {
    if (!highlighted_ || *highlighted_ >= suggestions_.size()) return false;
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
    if (query.empty() || containsRecipientSeparator(query) || !suggestionSource_) {
        clearSuggestions();
        return;
    }
    suggestions_ = suggestionSource_(query, tokenAddresses());
    highlighted_ = suggestions_.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void RecipientTokenModel::clearSuggestions() {
    suggestions_.clear();
    highlighted_.reset();
}

}  // namespace nalvo::compose
