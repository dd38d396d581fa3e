/*
 * Picks an account's signature and puts it above the text of a draft, keeping the HTML and plain
 * bodies in step.
 */
#include "state/SignaturePlacement.h"

#include "compose/ComposeText.h"
#include "model/TextUtilities.h"
#include "render/HTMLToPlainText.h"

namespace nalvo::state {

std::optional<std::string> signatureHTMLForAccount(const model::MailAccount& account) {
    for (const auto* candidate : {&account.gmailSignatureHTML, &account.localSignatureHTML}) {
        if (!*candidate) continue;
        std::string_view trimmed = model::trimWhitespace(**candidate);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

void applySignatureToDraft(const std::optional<SignatureTexts>& signature, ComposeDraft& draft,
                           const std::optional<std::string>& previousSignatureHTML) {
    // Once the head of the body was edited the prefix no longer matches, so the old signature and
    // its marker stay and the next check returns.
    if (previousSignatureHTML && draft.isRichBody && draft.bodyHTML.starts_with(*previousSignatureHTML)) {
        draft.bodyHTML.erase(0, previousSignatureHTML->size());
        draft.bodyPlain = render::htmlToPlainText(draft.bodyHTML);
        draft.prefilledSignatureHTML.reset();
    }
    if (!signature || draft.prefilledSignatureHTML) return;
    if (!draft.isRichBody) {
        // Plain text is escaped first, since the body is read as HTML from here on.
        draft.bodyHTML = "<div>" + compose::escapeAsHTMLLines(draft.bodyPlain) + "</div>";
        draft.isRichBody = true;
    }
    draft.bodyHTML = signature->html + "<br><br>" + draft.bodyHTML;
    draft.bodyPlain = signature->plain + "\n\n" + draft.bodyPlain;
    // Includes the two breaks, so passing this back as the previous signature removes them too.
    draft.prefilledSignatureHTML = signature->html + "<br><br>";
}

}  // namespace nalvo::state
