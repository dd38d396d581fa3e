/*
 * Checks the account badge and the label chips as real widgets in a presented window. One message
 * with known, unknown and system labels gives the expected chip texts, and a second label set must
 * leave its chip row hidden. Sizes are compared only after layout has given the chips a width.
 */
#include "support/ui/UiTest.h"
#include "ui/main/AccountBadgeView.h"
#include "ui/main/MessageLabelChips.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

// Relies on each chip having a label as its first child; the cast to a reference throws
// std::bad_cast for another widget type.
std::vector<std::string> chipTexts(Gtk::Widget& chips) {
    std::vector<std::string> texts;
    for (auto* child = chips.get_first_child(); child; child = child->get_next_sibling())
        texts.push_back(dynamic_cast<Gtk::Label&>(*child->get_first_child()).get_text());
    return texts;
}

TEST(AccountDisplayViews, BadgeAndChipsShowWhatTheRulesSay) {
    model::MailAccount account;
    account.id = UUID::random();
    account.email = "ada@example.com";
    account.colorName = "Teal";  // not a colour name: blue
    model::MailLabel todo;
    todo.accountId = account.id;
    todo.gmailLabelId = "L1";
    todo.name = "Work/Todo";
    todo.type = "user";
    todo.colorBackground = "#16a766";
    todo.colorText = "#ffffff";
    auto home = todo;
    home.gmailLabelId = "L2";
    home.name = "Home/Todo";
    const LabelsByAccount labels = {{account.id, {todo, home}}};
    model::MailMessage message;
    message.accountId = account.id;
    message.labelIds = {"INBOX", "L2", "UNREAD", "L1", "IMPORTANT"};

    Gtk::Window window;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_margin_start(12);
    box->set_margin_top(12);
    auto* badge = Gtk::make_managed<AccountBadgeView>(account, "heading");
    auto* chips = Gtk::make_managed<MessageLabelChips>();
    auto* plain = Gtk::make_managed<MessageLabelChips>();
    box->append(*badge);
    box->append(*chips);
    box->append(*plain);
    window.set_child(*box);
    window.set_default_size(320, 120);
    window.present();

    // The text is the part of the address before the @.
    EXPECT_EQ(badge->get_text(), "ada");
    EXPECT_TRUE(badge->has_css_class("nalvo-account-blue"));
    chips->set(message, labels, true);
    EXPECT_TRUE(chips->get_visible());
    // An id the account does not know, "IMPORTANT" among them, is a chip of its own.
    EXPECT_EQ(chipTexts(*chips), (std::vector<std::string>{"Todo", "Todo", "IMPORTANT"}));
    message.labelIds = {"INBOX", "CATEGORY_SOCIAL"};
    plain->set(message, labels, true);
    EXPECT_FALSE(plain->get_visible());  // nothing to show takes no space

    ASSERT_TRUE(test::ui::waitUntil([&] { return chips->get_width() > 0; }));
    // The chip draws its own capsule around the name's margins: no stylesheet pads it
    // into a second capsule.
    auto* chip = chips->get_first_child();
    graphene_rect_t chipBounds, nameBounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(chip->gobj(), GTK_WIDGET(chips->gobj()), &chipBounds));
    ASSERT_TRUE(gtk_widget_compute_bounds(chip->get_first_child()->gobj(), GTK_WIDGET(chips->gobj()), &nameBounds));
    // The bounds leave out the label's margins, so these must add up to exactly 12: a name 30 wide
    // needs a chip 42 wide.
    EXPECT_EQ(chipBounds.size.width, nameBounds.size.width + 12);
    EXPECT_FALSE(test::ui::saveScreenshot(window, "account-badge-and-label-chips").empty());
}

}  // namespace
}  // namespace nalvo::ui
