/*
 * Prepares label data for display: splits names into path parts, orders them by locale, looks up
 * colours and builds the chips of a message row. Labels are found through a map keyed by account,
 * and an account absent from it counts as having none. To build chips, hidden labels are taken off
 * a copy of the message, messageLabelNames turns the remaining ids into leaf names, and each name
 * is then matched to a label again for its colours. Sorting uses a collator that is kept per
 * thread.
 */
#include "labels/LabelDisplay.h"

#include "labels/LabelPalette.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <memory>
#include <set>

namespace nalvo::ui {

std::vector<std::string> labelPathParts(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // `start` may equal the size, which find accepts. "A/" gives "A" from 0, then an empty piece
    // at 2 that is dropped before the loop ends.
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto end = slash == std::string_view::npos ? name.size() : slash;
        if (end > start) parts.emplace_back(name.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string labelLeafName(std::string_view name) {
    auto parts = labelPathParts(name);
    return parts.empty() ? std::string(name) : parts.back();
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    // One collator per thread; every view call runs on the main thread.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // Runs once per thread: the locale found at the first comparison stays in force, and a
        // failed creation leaves that thread on the fallback below.
        UErrorCode status = U_ZERO_ERROR;
        // Without a language set ICU takes the POSIX locale, whose order puts every
        // capital first; the root order then stands in.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) made.reset();
        if (made) made->setStrength(icu::Collator::SECONDARY);  // case does not count
        return made;
    }();
    if (!collator) {
        // Without a collator ASCII letters alone are folded and the bytes compared, so "É" and "é"
        // differ here and names starting beyond ASCII sort after the ASCII ones.
        auto lower = [](std::string_view text) {
            std::string result(text);
            for (char& c : result)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return result;
        };
        const auto x = lower(a), y = lower(b);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

std::string_view accountColor(std::string_view colorName) {
    static constexpr std::array<std::string_view, 7> named = {"green", "orange", "purple", "pink",
                                                               "red",   "teal",   "indigo"};
    // Returns the table's own literal and not the argument, so the view outlives the caller's
    // string.
    for (auto name : named)
        if (name == colorName) return name;
    return "blue";
}

std::optional<std::array<double, 3>> labelColorComponents(std::string_view hex) {
    return LabelPalette::rgbComponents(hex);
}

bool isSystemLabelID(std::string_view labelID) {
    // Matching is exact, so "inbox" is no system id. Category ids are not in the set;
    // messageLabelNames tests their prefix itself.
    static const std::set<std::string_view> ids = {"INBOX", "UNREAD", "STARRED", "SENT", "TRASH", "DRAFT", "SPAM"};
    return ids.contains(labelID);
}

namespace {

// Borrows from the map: the pointer holds as long as the account's entry does. Null means the
// account has no entry, which differs from an entry with an empty list.
const std::vector<model::MailLabel>* labelsOf(const UUID& accountID, const LabelsByAccount& labelsByAccount) {
    auto found = labelsByAccount.find(accountID);
    return found == labelsByAccount.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<model::MailLabel> userLabels(const UUID& accountID, const LabelsByAccount& labelsByAccount) {
    std::vector<model::MailLabel> result;
    if (const auto* labels = labelsOf(accountID, labelsByAccount))
        for (const auto& label : *labels)
            if (label.type == "user" && !label.gmailLabelId.starts_with("CATEGORY_")) result.push_back(label);
    // Sorts copies, so the map keeps its own order. "Work" and "work" compare equal and stay in
    // the order they were stored.
    std::ranges::stable_sort(result, [](const model::MailLabel& x, const model::MailLabel& y) {
        return localizedCaseInsensitiveCompare(x.name, y.name) < 0;
    });
    return result;
}

std::vector<std::string> messageLabelNames(const model::MailMessage& message, const LabelsByAccount& labelsByAccount) {
    std::vector<std::string> names;
    const auto* labels = labelsOf(message.accountId, labelsByAccount);
    for (const auto& id : message.labelIds) {
        if (isSystemLabelID(id) || id.starts_with("CATEGORY_")) continue;
        // The id is the starting name and is replaced when the account has a label with that id.
        std::string name = id;
        if (labels) {
            auto found = std::ranges::find(*labels, id, &model::MailLabel::gmailLabelId);
            if (found != labels->end()) name = found->name;
        }
        // Different paths can share a leaf: "Work/Bills" and "Home/Bills" each add "Bills", and
        // both entries stay.
        names.push_back(labelLeafName(name));
    }
    return names;
}

std::vector<model::MailLabel> appliedLabels(const model::MailMessage& message,
                                            const std::vector<model::MailLabel>& labels) {
    // The set spares a scan of the message's ids for each label. Ids without a label in the given
    // list add nothing.
    const std::set<std::string> carried(message.labelIds.begin(), message.labelIds.end());
    std::vector<model::MailLabel> result;
    for (const auto& label : labels)
        if (carried.contains(label.gmailLabelId)) result.push_back(label);
    return result;
}

std::vector<LabelChipItem> chipItems(const model::MailMessage& message, const LabelsByAccount& labelsByAccount,
                                     bool showsColors) {
    // Gives `labels` a lasting empty list to refer to when the account has no entry, so neither
    // case copies a vector.
    static const std::vector<model::MailLabel> none;
    const auto* found = labelsOf(message.accountId, labelsByAccount);
    const auto& labels = found ? *found : none;
    std::set<std::string> hidden;
    for (const auto& label : labels)
        if (label.messageListVisibility == "hide") hidden.insert(label.gmailLabelId);
    // messageLabelNames reads its ids from a whole message, so the hidden ones are removed from a
    // copy and the caller's message stays as it was.
    model::MailMessage shown = message;
    std::erase_if(shown.labelIds, [&](const std::string& id) { return hidden.contains(id); });
    // Built after the removal, so a hidden label cannot lend its colours to a shown one with the
    // same leaf name.
    const std::set<std::string> carried(shown.labelIds.begin(), shown.labelIds.end());

    std::vector<LabelChipItem> items;
    for (auto& name : messageLabelNames(shown, labelsByAccount)) {
        // The name is copied, not moved, because the search below still compares with it.
        LabelChipItem item{name, std::nullopt, std::nullopt};
        // The leaf name alone could also fit a label that the message lacks, so the label's id
        // must be among the carried ones too.
        auto match = std::ranges::find_if(labels, [&](const model::MailLabel& label) {
            return labelLeafName(label.name) == name && carried.contains(label.gmailLabelId);
        });
        // An id unknown to the account finds no match and gives a chip without colours. A stored
        // colour that does not parse also leaves its field empty.
        if (match != labels.end() && showsColors) {
            if (match->colorBackground) item.background = labelColorComponents(*match->colorBackground);
            if (match->colorText) item.text = labelColorComponents(*match->colorText);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace nalvo::ui
