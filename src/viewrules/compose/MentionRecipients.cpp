/*
 * Adds mentioned people to a draft's To row and takes them out again once their mention is gone.
 * What ties the two steps together is added_, the lower-cased addresses this object itself
 * appended; an address that was already in a row never enters it through a mention, so dropping
 * mentions leaves that entry alone.
 */
#include "viewrules/compose/MentionRecipients.h"

#include "model/MailAddress.h"
#include "model/TextUtilities.h"

namespace nalvo::compose {

bool MentionRecipients::addMentionedRecipient(ComposeDraft& draft, const RecipientAddress& recipient) {
    const RecipientAddress safe = headerSafeRecipient(recipient.name, recipient.email);
    if (safe.email.empty()) return false;
    const std::string key = model::lowercased(safe.email);
    for (const std::string* field : {&draft.to, &draft.cc, &draft.bcc})
        for (const auto& entry : model::parseRecipientList(*field))
            if (model::lowercased(entry.email) == key) return false;
    // Read and written as the token field reads and writes the row.
    auto to = model::parseRecipientList(draft.to);
    to.push_back(safe);
    draft.to = model::formatRecipientList(to);
    added_.insert(key);
    return true;
}

bool MentionRecipients::dropUnmentionedRecipients(ComposeDraft& draft, const std::set<std::string>& stillMentioned) {
    std::set<std::string> dropped;
    for (const auto& email : added_)
        if (!stillMentioned.contains(email)) dropped.insert(email);
    // The addresses are collected before any is erased, since erasing from added_ inside the loop
    // over it would invalidate the loop's iterator.
    if (dropped.empty()) return false;
    // Forgotten even if the user has already deleted the entry from To, so the same address typed
    // later counts as the user's own.
    for (const auto& email : dropped) added_.erase(email);
    auto to = model::parseRecipientList(draft.to);
    std::erase_if(to, [&](const model::MailAddress& entry) { return dropped.contains(model::lowercased(entry.email)); });
    const std::string rewritten = model::formatRecipientList(to);
    if (rewritten == draft.to) return false;
    draft.to = rewritten;
    return true;
}

}  // namespace nalvo::compose
