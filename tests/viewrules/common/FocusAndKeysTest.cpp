/*
 * Checks small focus and keyboard rules that work on plain values: a gate that lets a focus token
 * through once, the clamping of a focus row, the button cycle of a confirmation sheet, the keys of
 * a text field, and the mapping from symbol names to icon names. The gate is the one object here
 * that keeps state between calls. The text field test instead records its callbacks in a shared
 * list, so the order of its table matters.
 */
#include "viewrules/common/ConfirmationFocus.h"
#include "viewrules/common/FocusToken.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/common/TextFieldKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::ui {
namespace {

TEST(FocusToken, EachNewPositiveTokenAppliesOnceAndZeroRearms) {
    const struct {
        const char* name;
        std::vector<std::int64_t> tokens;
        std::vector<bool> applied;
    } cases[] = {
        {"zero and negative never apply", {0, -1, 0}, {false, false, false}},
        {"same token on every render", {3, 3, 3}, {true, false, false}},
        {"a smaller token is new too", {3, 2}, {true, true}},
        {"1, 0, 1 applies twice", {1, 0, 1}, {true, false, true}},
        {"1, 0, 1 twice over", {1, 0, 1, 0, 1}, {true, false, true, false, true}},
        {"negative rearms as well", {2, -1, 2}, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate remembers the last token, so each row needs its own. With a shared gate, the
        // row {3, 2} would follow {3, 3, 3} and its first 3 would be refused as already applied.
        FocusTokenGate gate;
        std::vector<bool> applied;
        for (const auto token : c.tokens) applied.push_back(gate.accept(token));
        EXPECT_EQ(applied, c.applied);
    }
}

// With 4 rows the valid range is 0 to 3, so 10 becomes 3 and -2 becomes 0. A true second argument
// gives row 0 whatever row was asked for. An empty list has no row to clamp to, hence nullopt.
TEST(FocusToken, FocusRowIsClampedIntoTheList) {
    EXPECT_EQ(columnFocusRow(10, false, 4), 3);
    EXPECT_EQ(columnFocusRow(-2, false, 4), 0);
    EXPECT_EQ(columnFocusRow(2, false, 4), 2);
    EXPECT_EQ(columnFocusRow(2, true, 4), 0);
    EXPECT_EQ(columnFocusRow(0, false, 0), std::nullopt);
    EXPECT_EQ(columnFocusRow(0, true, 0), std::nullopt);
}

TEST(ConfirmationFocus, TabAndShiftTabCycleThroughTwoAndThreeButtons) {
    using F = ConfirmationSheetFocus;
    // Four steps from cancel are enough to go round three buttons and start again, which shows the
    // wrap at the end. With two buttons both directions give the same order, so the direction
    // shows just when there is a secondary button.
    const auto walk = [](bool backward, bool hasSecondary) {
        std::vector<F> order;
        std::optional<F> focus = F::cancel;
        for (int i = 0; i < 4; ++i) {
            focus = moveConfirmationFocus(focus, backward, hasSecondary);
            order.push_back(*focus);
        }
        return order;
    };
    EXPECT_EQ(walk(false, false), (std::vector<F>{F::confirm, F::cancel, F::confirm, F::cancel}));
    EXPECT_EQ(walk(true, false), (std::vector<F>{F::confirm, F::cancel, F::confirm, F::cancel}));
    EXPECT_EQ(walk(false, true), (std::vector<F>{F::secondary, F::confirm, F::cancel, F::secondary}));
    EXPECT_EQ(walk(true, true), (std::vector<F>{F::confirm, F::secondary, F::cancel, F::confirm}));
    // No focus yet.
    EXPECT_EQ(moveConfirmationFocus(std::nullopt, false, true), F::cancel);
    // Without focus, a move lands where it would from confirm: forward on cancel, backward on
    // secondary, or on cancel if there is no secondary button.
    EXPECT_EQ(moveConfirmationFocus(std::nullopt, true, true), F::secondary);
    EXPECT_EQ(moveConfirmationFocus(std::nullopt, true, false), F::cancel);
}

TEST(ConfirmationFocus, ReturnActivatesTheFocusedButtonAndConfirmsWithoutFocus) {
    using F = ConfirmationSheetFocus;
    using A = ConfirmationAction;
    EXPECT_EQ(activateConfirmationFocus(F::cancel, true), A::cancel);
    EXPECT_EQ(activateConfirmationFocus(F::secondary, true), A::secondary);
    // Focus left on a secondary button that isn't there does nothing; it must not fall through to
    // confirm.
    EXPECT_EQ(activateConfirmationFocus(F::secondary, false), A::none);
    EXPECT_EQ(activateConfirmationFocus(F::confirm, false), A::confirm);
    EXPECT_EQ(activateConfirmationFocus(std::nullopt, true), A::confirm);
}

TEST(TextFieldKeys, CallbacksConsumeTheirKeysAndMissingOnesPassThem) {
    std::vector<std::string> calls;
    TextFieldKeyCallbacks all;
    all.onEscape = [&] { calls.push_back("escape"); };
    all.onTabForward = [&] { calls.push_back("tab"); };
    all.onTabBackward = [&] { calls.push_back("backtab"); };
    // The two move callbacks decide by their return value whether the key is consumed. The others
    // return nothing, and their keys count as consumed once the callback is set.
    all.onMoveUp = [&] {
        calls.push_back("up");
        return false;  // not used: the field moves the caret
    };
    all.onMoveDown = [&] {
        calls.push_back("down");
        return true;
    };
    all.onSubmit = [&] { calls.push_back("submit"); };
    const TextFieldKeyCallbacks none;

    // Escape is the exception in the last column: it is consumed even without a callback, while
    // the other keys pass on to the field.
    const struct {
        TextFieldKey key;
        bool consumedWithCallbacks;
        bool consumedWithout;
    } cases[] = {
        {TextFieldKey::tab, true, false},      {TextFieldKey::backTab, true, false},
        {TextFieldKey::up, false, false},      {TextFieldKey::down, true, false},
        {TextFieldKey::returnKey, true, false}, {TextFieldKey::escape, true, true},
        {TextFieldKey::other, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(handleTextFieldKey(c.key, all), c.consumedWithCallbacks);
        EXPECT_EQ(handleTextFieldKey(c.key, none), c.consumedWithout);
    }
    // The order follows the table above, so moving a row means changing this list. "up" is in it
    // although its key was not consumed, because the callback still ran; the calls with no
    // callbacks add nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"tab", "backtab", "up", "down", "submit", "escape"}));
}

TEST(SymbolIcons, SymbolNamesMapToDesktopIconsAndUnknownOnesToNothing) {
    EXPECT_EQ(symbolicIconName("xmark"), "window-close-symbolic");
    EXPECT_EQ(symbolicIconName("tray"), "nalvo-inbox-symbolic");
    EXPECT_EQ(symbolicIconName("paperplane.fill"), "mail-send-symbolic");
    EXPECT_EQ(symbolicIconName("checkmark.circle.fill"), "emblem-default-symbolic");
    EXPECT_EQ(symbolicIconName("exclamationmark.triangle.fill"), "dialog-warning-symbolic");
    EXPECT_EQ(iconNameForSymbol("no.such.symbol"), "");
    EXPECT_EQ(symbolicIconName(""), "");
}

}  // namespace
}  // namespace nalvo::ui
