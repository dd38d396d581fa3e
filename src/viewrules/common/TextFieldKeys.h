#pragma once

#include <functional>

namespace nalvo::ui {

// The keys a single-line text field reports to its owner.
enum class TextFieldKey {
    tab,
    backTab,
    up,
    down,
    returnKey,
    escape,
    other,
};

// The owner's callbacks; each may be empty. Up and Down say whether they used the key.
struct TextFieldKeyCallbacks {
    std::function<void()> onEscape;
    std::function<void()> onTabForward;
    std::function<void()> onTabBackward;
    std::function<bool()> onMoveUp;
    std::function<bool()> onMoveDown;
    std::function<void()> onSubmit;
};

// Runs the callback for the key and says whether the key is used up (true) or goes
// on to the field's own handling (false). A missing callback passes the key on,
// except Escape, which the field always swallows.
bool handleTextFieldKey(TextFieldKey key, const TextFieldKeyCallbacks& callbacks);

}  // namespace nalvo::ui
