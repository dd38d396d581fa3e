#include "ComposeFixture.h"

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

using test::ui::saveScreenshot;

class ComposeWindowTest : public testing::ComposeFixture {};

TEST_F(ComposeWindowTest, NewMessageShowsFromToSubjectAndRevealsCcBccOnRequest) {
    auto draft = newDraft();
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    EXPECT_EQ(window.get_title(), "New Message");
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-from-name").get_text().raw(), account.shortName());
    EXPECT_FALSE(widget(content, "compose-from-picker").get_visible());  // one account
    EXPECT_TRUE(widget(content, "compose-to").is_drawable());
    EXPECT_TRUE(widget(content, "compose-subject").is_drawable());
    EXPECT_FALSE(widget(content, "compose-cc").is_drawable());
    EXPECT_FALSE(widget(content, "compose-bcc").is_drawable());
    EXPECT_TRUE(widget(content, "compose-cc-bcc").is_drawable());
    EXPECT_FALSE(widget(content, "compose-delete-draft").get_visible());  // never saved
    EXPECT_FALSE(widget(content, "compose-send").is_sensitive());
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-message-line").get_text(), "Add a recipient and a subject to send.");
    saveScreenshot(window, "compose-new-message");

    click(content, "compose-cc-bcc");
    ASSERT_TRUE(pump([&] { return widget(content, "compose-cc").is_drawable(); }));
    EXPECT_TRUE(widget(content, "compose-bcc").is_drawable());
    EXPECT_FALSE(widget(content, "compose-cc-bcc").get_visible());
    EXPECT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-cc")); }));
}

TEST_F(ComposeWindowTest, EditsReachTheOpenDraftAndTheTitle) {
    auto draft = newDraft();
    auto& content = open(draft);
    widget<Gtk::Entry>(content, "compose-to").set_text("ann@example.org");
    widget<Gtk::Entry>(content, "compose-subject").set_text("  Lunch ");
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->subject == "  Lunch "; }));
    EXPECT_EQ(openDraft(draft.id)->to, "ann@example.org");
    EXPECT_EQ(windowOf(draft.id).get_title(), "Lunch");
    EXPECT_TRUE(widget(content, "compose-send").is_sensitive());
    EXPECT_FALSE(widget(content, "compose-message-line").get_visible());

    // A Cc of spaces keeps the rows; emptying it hides them again.
    widget<Gtk::Entry>(content, "compose-to").set_text("ann@example.org");
    auto form = content.form();
    form->requestCcBcc();
    widget<Gtk::Entry>(content, "compose-cc").set_text(" ");
    EXPECT_TRUE(form->showsCcBcc());
}

TEST_F(ComposeWindowTest, ADraftWithCcShowsTheRowsUntilTheyAreEmptied) {
    auto draft = newDraft("ann@example.org", "Hi");
    draft.cc = "bob@example.org";
    auto& content = open(draft);
    EXPECT_TRUE(widget(content, "compose-cc").is_drawable());
    widget<Gtk::Entry>(content, "compose-cc").set_text("");
    EXPECT_TRUE(pump([&] { return !widget(content, "compose-cc").is_drawable(); }));
    EXPECT_TRUE(widget(content, "compose-cc-bcc").get_visible());
}

TEST_F(ComposeWindowTest, AWindowWithoutAnOpenDraftClosesItself) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_hide_on_close(true);
    auto* content = Gtk::make_managed<ComposeWindow>(state.get(), UUID::random());
    window->set_child(*content);
    content->attachToWindow(*window);
    window->present();
    EXPECT_TRUE(pump([&] { return !window->get_visible(); }));
}

}  // namespace
}  // namespace nalvo::ui
