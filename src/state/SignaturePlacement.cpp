#include "state/SignaturePlacement.h"

#include "model/TextUtilities.h"
#include "render/core/HTMLToPlainText.h"

namespace nalvo::state {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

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
    if (previousSignatureHTML && draft.isRichBody && draft.bodyHTML.starts_with(*previousSignatureHTML)) {
        draft.bodyHTML.erase(0, previousSignatureHTML->size());
        draft.bodyPlain = render::htmlToPlainText(draft.bodyHTML);
        draft.prefilledSignatureHTML.reset();
    }
    if (!signature || draft.prefilledSignatureHTML) return;
    if (!draft.isRichBody) {
        std::string html = draft.bodyPlain;
        replaceAll(html, "&", "&amp;");
        replaceAll(html, "<", "&lt;");
        replaceAll(html, ">", "&gt;");
        replaceAll(html, "\r\n", "\n");
        replaceAll(html, "\n", "<br>");
        draft.bodyHTML = "<div>" + html + "</div>";
        draft.isRichBody = true;
    }
    draft.bodyHTML = signature->html + "<br><br>" + draft.bodyHTML;
    draft.bodyPlain = signature->plain + "\n\n" + draft.bodyPlain;
    draft.prefilledSignatureHTML = signature->html + "<br><br>";
}

}  // namespace nalvo::state
