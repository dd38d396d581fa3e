#pragma once

#include "state/ComposeDraft.h"
#include "viewrules/compose/RecipientTokenModel.h"

#include <set>
#include <string>

namespace nalvo::compose {

// The addresses one compose window put into To because they were mentioned in the
// body, so deleting the last mention takes them out again, and only them.
class MentionRecipients {
public:
    // Appended to To unless To, Cc or Bcc has the address already (any case); true
    // when To changed.
    bool addMentionedRecipient(ComposeDraft& draft, const RecipientAddress& recipient);
    // Takes out of To every entry of an address this added and no mention holds any
    // more (`stillMentioned`: lower-cased); Cc and Bcc never change. True when To changed.
    bool dropUnmentionedRecipients(ComposeDraft& draft, const std::set<std::string>& stillMentioned);

    const std::set<std::string>& addedEmails() const { return added_; }

private:
    std::set<std::string> added_;
};

}  // namespace nalvo::compose
