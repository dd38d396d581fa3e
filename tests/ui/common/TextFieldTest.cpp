#include "ui/common/LeftAlignedTextField.h"

#include "CommonWidgetsFixture.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>

#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::pressKeys;
using test::ui::waitUntil;

// A window with the field and a button after it; keys the field passes on are seen
// by a bubble-phase recorder on the window.
class TextFieldTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        field = Gtk::make_managed<LeftAlignedTextField>("Subject");
        button = Gtk::make_managed<Gtk::Button>("Next");
        box->append(*field);
        box->append(*button);
        window = &showWindow("text-field", box);
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                passedOn.push_back(keyval);
                return false;
            },
            false);
        window->add_controller(keys);
        // Releases are counted before anything can take them.
        auto releases = Gtk::EventControllerKey::create();
        releases->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        releases->signal_key_released().connect([this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval < GDK_KEY_Shift_L || keyval > GDK_KEY_Hyper_R) ++released;
        });
        window->add_controller(releases);
        field->grab_focus();
        EXPECT_TRUE(waitUntil([&] { return fieldHasFocus(); }));
    }

    bool fieldHasFocus() {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->gobj()));
        return focus && (focus == GTK_WIDGET(field->gobj()) || gtk_widget_is_ancestor(focus, GTK_WIDGET(field->gobj())));
    }

    // Presses the keys and waits until their release arrived: the press is handled.
    void press(const std::string& keys) {
        released = 0;
        passedOn.clear();
        ASSERT_TRUE(pressKeys(*window, keys));
        ASSERT_TRUE(waitUntil([&] { return released > 0; }));
    }

    LeftAlignedTextField* field = nullptr;
    Gtk::Button* button = nullptr;
    Gtk::Window* window = nullptr;
    std::vector<guint> passedOn;
    int released = 0;
    std::vector<std::string> calls;
};

TEST_F(TextFieldTest, KeysWithACallbackAreUsedUpAndTheOthersReachTheField) {
    field->keys.onTabForward = [&] { calls.push_back("tab"); };
    field->keys.onTabBackward = [&] { calls.push_back("backtab"); };
    field->keys.onSubmit = [&] { calls.push_back("submit"); };
    field->keys.onMoveDown = [&] {
        calls.push_back("down");
        return true;
    };
    field->keys.onMoveUp = [&] {
        calls.push_back("up");
        return false;
    };
    press("Tab");
    EXPECT_TRUE(fieldHasFocus());  // the callback leaves focus where it is
    press("shift+Tab");
    press("Return");
    press("Down");
    EXPECT_TRUE(passedOn.empty());
    press("Up");
    EXPECT_EQ(passedOn, std::vector<guint>{GDK_KEY_Up});  // returned false: passed on
    EXPECT_EQ(calls, (std::vector<std::string>{"tab", "backtab", "submit", "down", "up"}));

    // Escape without a callback is swallowed; with one it is called.
    press("Escape");
    EXPECT_TRUE(passedOn.empty());
    field->keys.onEscape = [&] { calls.push_back("escape"); };
    press("Escape");
    EXPECT_EQ(calls.back(), "escape");

    // Without a Tab callback, Tab moves focus on as usual.
    field->keys.onTabForward = nullptr;
    press("Tab");
    EXPECT_TRUE(waitUntil([&] { return button->has_focus(); }));
}

TEST_F(TextFieldTest, TypingReportsTheTextAndAnEqualTextIsNotSetAgain) {
    std::vector<std::string> edits;
    field->onTextChanged = [&](const std::string& text) { edits.push_back(text); };
    press("a");
    press("b");
    EXPECT_EQ(edits, (std::vector<std::string>{"a", "ab"}));
    field->set_position(1);
    field->setText("ab");  // equal: the caret stays
    EXPECT_EQ(field->get_position(), 1);
    field->setText("Hello");  // from the owner: not reported back
    EXPECT_EQ(field->get_text(), "Hello");
    EXPECT_EQ(edits.size(), 2u);
}

TEST_F(TextFieldTest, FocusTokensMoveFocusOncePerNewTokenAndZeroRearms) {
    const auto focusElsewhere = [&] {
        button->grab_focus();
        ASSERT_TRUE(waitUntil([&] { return button->has_focus(); }));
    };
    focusElsewhere();
    field->setFocusToken(1);
    EXPECT_TRUE(waitUntil([&] { return fieldHasFocus(); }));
    focusElsewhere();
    field->setFocusToken(1);  // the same token on the next render
    EXPECT_FALSE(waitUntil([&] { return fieldHasFocus(); }, std::chrono::milliseconds(200)));
    field->setFocusToken(0);
    field->setFocusToken(1);  // 1, 0, 1: a second request
    EXPECT_TRUE(waitUntil([&] { return fieldHasFocus(); }));
}

TEST_F(TextFieldTest, AFieldPlacedInAWindowAFewTurnsLaterStillTakesFocus) {
    auto* late = Gtk::make_managed<LeftAlignedTextField>("To");
    late->setFocusToken(1);
    // Two main-loop turns outside any window.
    g_main_context_iteration(nullptr, FALSE);
    g_main_context_iteration(nullptr, FALSE);
    Gtk::Window& other = showWindow("late-field", late);
    EXPECT_TRUE(waitUntil([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(other.gobj()));
        return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(late->gobj()));
    }));
}

TEST_F(TextFieldTest, FocusChangesAreReportedOnceEachWay) {
    button->grab_focus();
    ASSERT_TRUE(waitUntil([&] { return button->has_focus(); }));
    std::vector<bool> reports;
    field->onFocusChange = [&](bool focused) { reports.push_back(focused); };
    field->grab_focus();
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    // Focus moving inside the field (to its text) reports nothing more.
    field->grab_focus();
    button->grab_focus();
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    button->grab_focus();
    EXPECT_FALSE(waitUntil([&] { return reports.size() > 2; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace nalvo::ui::testing
