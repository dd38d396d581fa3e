/*
 * Prepares the texts of a message section: recipient lines, address menus, tracker badges, links
 * in plain text and the sender's name. Raw address headers are split and parsed by the model's
 * functions first, and the rules here then choose what is shown, folded or copied. Missing and
 * empty strings are mostly treated alike, with the email address taking the place of a name. The
 * functions keep no state between calls except the link pattern.
 */
#include "viewrules/reading/MessageSectionRules.h"

#include "render/Regex.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>

namespace nalvo::reading {

RecipientLine recipientLine(const std::string& raw, bool expanded) {
    RecipientLine line;
    std::vector<model::MailAddress> entries;
    for (const auto& item : model::normalizeAddressList(raw)) entries.push_back(model::parseAddress(item));
    // Taken before the list is cut, since the chip's count and tooltip need the full number.
    line.total = entries.size();
    const bool showAll = entries.size() < recipientLineLimit || expanded;
    if (!showAll) {
        // Relies on `recipientsShownWhenFolded` being no larger than `recipientLineLimit`.
        // Otherwise the resize could add blank entries and the subtraction below could wrap.
        entries.resize(recipientsShownWhenFolded);
        line.moreChipTitle = "+" + std::to_string(line.total - recipientsShownWhenFolded) + " more";
        line.moreChipTooltip = "Show all " + std::to_string(line.total) + " recipients";
    }
    line.shown = std::move(entries);
    return line;
}

std::string recipientTokenLabel(const model::MailAddress& entry) {
    return entry.name && !entry.name->empty() ? *entry.name : entry.email;
}

std::string recipientTokenTooltip(const model::MailAddress& entry) {
    const auto label = recipientTokenLabel(entry);
    // When the address already serves as the label it is written once, not repeated in angle
    // brackets.
    return label == entry.email ? entry.email : label + " <" + entry.email + ">";
}

std::string recipientTokenAccessibleLabel(const model::MailAddress& entry) {
    const auto label = recipientTokenLabel(entry);
    return label == entry.email ? entry.email : label + ", " + entry.email;
}

namespace {
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

std::vector<AddressMenuItem> addressMenuItems(const std::optional<std::string>& name, const std::string& email,
                                              const std::optional<std::string>& toRaw,
                                              const std::optional<std::string>& ccRaw) {
    const std::string who = present(name) ? *name : email;
    std::vector<AddressMenuItem> items{{AddressMenuCommand::copyAddress, "Copy Address"},
                                       {AddressMenuCommand::copyNameAndAddress, "Copy Name and Address"}};
    // Offered only if there is something to copy; a header that is missing or empty does not
    // count.
    if (present(toRaw) || present(ccRaw)) items.push_back({AddressMenuCommand::copyAllRecipients, "Copy All Recipients"});
    items.push_back({AddressMenuCommand::newMessage, "New Message to " + who});
    items.push_back({AddressMenuCommand::showMail, "Show Mail from " + who});
    return items;
}

std::string nameAndAddressText(const std::optional<std::string>& name, const std::string& email) {
    // A sender without a display name arrives with its address as the name.
    if (!present(name) || *name == email) return email;
    return model::formatAddress(name, email);
}

std::string allRecipientsText(const std::optional<std::string>& toRaw, const std::optional<std::string>& ccRaw) {
    std::vector<std::string> all;
    // Walks pointers so that neither header is copied. To comes before Cc, and an address found in
    // both is listed twice.
    for (const auto* raw : {&toRaw, &ccRaw})
        if (*raw)
            for (auto& item : model::normalizeAddressList(**raw)) all.push_back(std::move(item));
    std::string text;
    for (const auto& item : all) text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string trackerBadgeText(std::size_t count) {
    return count == 1 ? "1 tracker blocked" : std::to_string(count) + " trackers blocked";
}

std::vector<std::pair<std::string, int>> blockedTrackerSummary(const std::vector<std::string>& blockedTrackers) {
    std::map<std::string, int> counts;
    for (const auto& name : blockedTrackers) ++counts[name];
    // The map yields names in byte order, which remains the final order if no collator can be
    // created.
    std::vector<std::pair<std::string, int>> entries(counts.begin(), counts.end());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::SECONDARY);  // case-insensitive
        // Names differing only in case compare equal but keep separate counts. The stable sort
        // leaves them in byte order, so "Abc" stays before "abc".
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
            // A fresh status for each comparison, so one failure does not carry over to the next.
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compareUTF8(a.first, b.first, compareStatus) == UCOL_LESS;
        });
    }
    return entries;
}

std::string trackerSummaryRowText(const std::pair<std::string, int>& entry) {
    return entry.second < 2 ? entry.first : entry.first + " (" + std::to_string(entry.second) + ")";
}

std::vector<DetectedLink> detectLinks(std::string_view text) {
    // Compiled once; a pattern that does not compile leaves the text without links.
    static const auto pattern = render::Regex::compile(
        "\\b(?:(https?://|www\\.)[^\\s<>\"]+|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,})",
        true);
    std::vector<DetectedLink> links;
    if (!pattern) return links;
    for (const auto& match : pattern->allMatches(text)) {
        auto range = match.range();
        std::string_view found = text.substr(range.begin, range.size());
        // Sentence punctuation after a link is not part of it. The loop takes one character at a
        // time, so a match ending in ")." loses both.
        while (!found.empty() && std::string_view(".,;:!?)]}'").find(found.back()) != std::string_view::npos)
            found.remove_suffix(1);
        // The range shrinks with the text: a match starting at byte 10 with 20 bytes, two of them
        // trimmed, ends at 28.
        range.end = range.begin + found.size();
        if (found.empty()) continue;
        std::string url(found);
        // Group 1 takes part only in the web branch of the pattern; without it the match is an
        // email address.
        if (match.groupRange(1)) {
            if (url.size() <= 7 || url.find('.') == std::string::npos) continue;
            // Only the target gains a scheme; the range still covers the text as written.
            if (url.starts_with("www.") || url.starts_with("WWW.")) url = "http://" + url;
        } else {
            url = "mailto:" + url;
        }
        links.push_back({range.begin, range.end, std::move(url)});
    }
    return links;
}

std::optional<std::string> senderAvatarName(const model::MailMessage& message,
                                            const std::optional<model::MailAccount>& account) {
    // The account's answer comes first, and the message's own name is used only when the account
    // gives none.
    std::optional<std::string> name = account ? account->senderNameForMessage(message) : std::nullopt;
    if (!name) name = message.senderName;
    // Runs after the fallback, so an empty name from the account ends as no name rather than as
    // the message's name.
    if (name && name->empty()) name.reset();
    return name;
}

std::string senderAvatarText(const model::MailMessage& message, const std::optional<model::MailAccount>& account) {
    return senderAvatarName(message, account).value_or(message.senderEmail);
}

std::string senderShownName(const model::MailMessage& message, const std::optional<model::MailAccount>& account) {
    // The account, when known, chooses between name and address itself; the message decides only
    // without one.
    if (account) return account->senderNameOrEmailForMessage(message);
    return message.senderNameOrEmail();
}

}  // namespace nalvo::reading
