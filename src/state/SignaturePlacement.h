#pragma once

#include <optional>
#include <string>

#include "model/MailAccount.h"
#include "state/ComposeDraft.h"

namespace nalvo::state {

// The signature a plain-text form and an HTML form of it, as the compose code
// builds them for a draft.
struct SignatureTexts {
    std::string plain;
    std::string html;
};

// The Gmail signature when it holds more than white space, else the local one.
std::optional<std::string> signatureHTMLForAccount(const model::MailAccount& account);

// Takes out `previousSignatureHTML` when the rich body still starts with it
// unchanged, then puts `signature` at the head of the body unless a signature
// placed earlier is still there.
void applySignatureToDraft(const std::optional<SignatureTexts>& signature, ComposeDraft& draft,
                           const std::optional<std::string>& previousSignatureHTML);

}  // namespace nalvo::state
