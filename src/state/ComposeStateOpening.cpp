// Starting a compose window: the sending account of a new message, the automatic
// signature, and writing to an address.

#include "state/AppState.h"

#include "model/TextUtilities.h"
#include "render/HTMLUtilities.h"
#include "state/SignaturePlacement.h"

namespace nalvo::state {

// During a search the mailbox shown before it decides, so a search does not change the sending
// account. A mailbox without an account, or with one that is unknown, leads to the first account
// in the list.
std::optional<model::MailAccount> ComposeState::defaultComposeAccount() const {
    const model::MailboxSelection mailbox =
        owner_.search().mailboxBeforeSearch.get().value_or(owner_.mailboxList().mailboxSelection.get());
    if (mailbox.accountID()) {
        if (auto account = owner_.accountList().accountWithID(*mailbox.accountID())) return account;
    }
    if (owner_.accountList().accounts.get().empty()) return std::nullopt;
    return owner_.accountList().accounts.get().front();
}

// With previousSignatureHTML the call swaps a signature already placed; without it the call places
// the first one. An unknown account leaves the draft untouched.
void ComposeState::composeSignatureHTML(ComposeDraft& draft, const UUID& accountID,
                                        const std::optional<std::string>& previousSignatureHTML) const {
    const auto account = owner_.accountList().accountWithID(accountID);
    if (!account) return;
    std::optional<render::SignatureBlock> block;
    // If this condition fails or the account has no signature, the block stays empty, which the
    // steps below take as "no signature".
    if (draft.mode == ComposeMode::newMessage || account->signatureOnReplies) {
        if (auto signature = signatureHTMLForAccount(*account)) {
            const std::string styled =
                render::applyComposeFont(*signature, account->composeFontFamily, account->composeFontSize);
            block = render::signatureBlock(styled);
        }
    }
    // A forward leaves the placing to applySignatureToDraft, because setBlock below would replace
    // the whole body.
    if (draft.mode == ComposeMode::forward) {
        std::optional<SignatureTexts> texts;
        if (block) texts = SignatureTexts{block->plainText, block->html};
        applySignatureToDraft(texts, draft, previousSignatureHTML);
        return;
    }
    // Reads the block without a test, so it may be called only where the block is known to be set.
    auto setBlock = [&] {
        draft.isRichBody = true;
        draft.bodyHTML = block->html;
        draft.bodyPlain = block->plainText;
        draft.prefilledSignatureHTML = block->html;
    };
    if (previousSignatureHTML) {
        const std::string_view body = model::trimWhitespace(draft.bodyHTML);
        // A body that is blank or equals the old signature counts as untouched. With "Hello" typed
        // above the signature the two differ, and the body stays as it is, old signature included.
        if (!body.empty() && body != model::trimWhitespace(*previousSignatureHTML)) return;  // the user wrote
        if (!block) {
            draft.bodyHTML.clear();
            draft.bodyPlain.clear();
            draft.prefilledSignatureHTML.reset();
            return;
        }
        setBlock();
        return;
    }
    // Text in either body is enough to keep a first signature out.
    if (!model::trimWhitespace(draft.bodyPlain).empty() || !model::trimWhitespace(draft.bodyHTML).empty()) return;
    if (!block) {
        draft.prefilledSignatureHTML.reset();
        return;
    }
    setBlock();
}

void ComposeState::composeMessageTo(std::string address, const UUID& accountID) {
    auto account = owner_.accountList().accountWithID(accountID);
    if (!account) account = defaultComposeAccount();
    if (!account) {
        owner_.statusLine().showErrorMessage("Add an account before composing mail.");
        return;
    }
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = account->id;
    draft.to = std::move(address);
    // Done before the window opens, so the baseline taken there already holds the signature.
    composeSignatureHTML(draft, account->id, std::nullopt);
    owner_.compose().openComposeWindow(std::move(draft));
}

}  // namespace nalvo::state
