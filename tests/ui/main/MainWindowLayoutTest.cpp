#include "app/Styles.h"
#include "state/MessageActionsFixture.h"
#include "support/ui/UiTest.h"
#include "ui/main/MainWindowView.h"

#include <adwaita.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace nalvo::ui {
namespace {

using test::ui::waitUntil;

// The main window over a state object with two accounts and a few conversations.
class MainWindowLayout : public state::testing::MessageActionsFixture {
protected:
    void SetUp() override {
        MessageActionsFixture::SetUp();
        for (int i = 0; i < 6; ++i) addMessage(a, {"INBOX", "UNREAD"});
        syncBoth();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1200, 700);
        view = Gtk::make_managed<MainWindowView>(state.get(), MainWindowView::Options{});
        window->set_child(*view);
        view->attachToWindow(*window);
        window->present();
        ASSERT_TRUE(waitUntil([&] { return view->innerPane().get_width() > 0; }));
    }

    void TearDown() override {
        window.reset();
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        MessageActionsFixture::TearDown();
    }

    void resize(int width) {
        window->set_default_size(width, 700);
        ASSERT_TRUE(waitUntil([&] { return std::abs(window->get_width() - width) <= 20; })) << window->get_width();
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
    }

    std::unique_ptr<Gtk::Window> window;
    MainWindowView* view = nullptr;
};

TEST_F(MainWindowLayout, ColumnsTakeTheirWidthsBackWhenTheWindowWidensAgain) {
    const int sidebar = view->outerPane().get_position();
    const int list = view->innerPane().get_position();
    resize(640);
    EXPECT_LT(view->innerPane().get_position(), list);  // squeezed while narrow
    resize(1200);
    EXPECT_EQ(view->outerPane().get_position(), sidebar);
    EXPECT_EQ(view->innerPane().get_position(), list);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-after-narrow-and-wide").empty());

    // A width the user drags to is the one kept from then on.
    view->innerPane().set_position(420);
    resize(700);
    resize(1200);
    EXPECT_EQ(view->innerPane().get_position(), 420);
}

}  // namespace
}  // namespace nalvo::ui
