/*
 * Routes a text field's key to the owner's matching callback and reports whether the key is used
 * up.
 */
#include "viewrules/common/TextFieldKeys.h"

namespace nalvo::ui {

namespace {
bool runIfPresent(const std::function<void()>& callback) {
    // Calling an empty std::function throws, so absence is tested first.
    if (!callback) return false;
    callback();
    return true;
}
}  // namespace

bool handleTextFieldKey(TextFieldKey key, const TextFieldKeyCallbacks& callbacks) {
    switch (key) {
    case TextFieldKey::tab:
        return runIfPresent(callbacks.onTabForward);
    case TextFieldKey::backTab:
        return runIfPresent(callbacks.onTabBackward);
    case TextFieldKey::up:
        // Here the callback's own answer decides, so a present one can still pass the key on.
        return callbacks.onMoveUp ? callbacks.onMoveUp() : false;
    case TextFieldKey::down:
        return callbacks.onMoveDown ? callbacks.onMoveDown() : false;
    case TextFieldKey::returnKey:
        return runIfPresent(callbacks.onSubmit);
    case TextFieldKey::escape:
        // The result is ignored on purpose: Escape is used up with or without a callback.
        runIfPresent(callbacks.onEscape);
        return true;
    case TextFieldKey::other:
        break;
    }
    return false;
}

}  // namespace nalvo::ui
