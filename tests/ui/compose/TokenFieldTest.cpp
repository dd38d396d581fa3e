/*
 * Exercises the recipient token field as a user would: typing, pasting, separators, suggestions,
 * focus changes and badge removal. Text in the input becomes badges either through a split queued
 * for a later main loop turn or at once through commitPendingInput, and several tests check that
 * the two do not conflict. The fixture places the field in a window with a second entry and
 * collects both the texts the field reports and those read on Ctrl+Return. Key presses and focus
 * changes take effect as the main loop runs, so most steps wait for the expected state.
 */
#include "ui/compose/RecipientBadgeView.h"
#include "ui/compose/RecipientTokenField.h"

#include "ui/common/CommonWidgetsFixture.h"
#include "model/TextUtilities.h"

#include <gdk/gdkkeysyms.h>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>

#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::pressKeys;
using test::ui::typeText;
using test::ui::waitUntil;

// Stands in for the contact lookup. An entry matches if its address starts with the query, its
// name contains it as typed, or its lowercased name starts with it: "Berg" finds Anders by the
// second rule, "an" finds all three by address. An empty query matches every entry not excluded.
std::vector<compose::RecipientAddress> bookMatches(std::string_view query, const std::set<std::string>& excluded) {
    const std::vector<compose::RecipientAddress> book{
        {"Ann Lee", "ann@example.com"}, {"Anders Berg", "anders@example.com"}, {std::nullopt, "anna@example.org"}};
    std::vector<compose::RecipientAddress> rows;
    for (const auto& entry : book) {
        // Exact comparison, which works here because the book's addresses are all lowercase.
        if (excluded.contains(entry.email)) continue;
        const std::string q(query);
        if (entry.email.starts_with(q) || (entry.name && entry.name->find(q) != std::string::npos) ||
            (entry.name && model::lowercased(*entry.name).starts_with(q)))
            rows.push_back(entry);
    }
    return rows;
}

// A window like a compose form: the field, a Subject entry after it, and Ctrl+Return
// that commits the field and then reads its text, as sending does.
class TokenFieldTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        box->set_margin(16);
        field = Gtk::make_managed<RecipientTokenField>(bookMatches, "Recipients");
        field->signalTextChanged().connect([this](const std::string& text) { written.push_back(text); });
        subject = Gtk::make_managed<Gtk::Entry>();
        subject->set_name("subject");
        box->append(*field);
        box->append(*subject);
        window = &showWindow("token-field", box, 520, 260);
        auto send = Gtk::EventControllerKey::create();
        // In the capture phase the window sees the key before the focused input does, so the field
        // cannot consume Ctrl+Return first.
        send->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        send->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                // A plain Return is passed on, since the field needs it to take a suggestion.
                if (keyval != GDK_KEY_Return || (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType{})
                    return false;
                // Committing comes before reading, so an address still being typed is part of what
                // is sent.
                field->commitPendingInput();
                sent.push_back(field->text());
                return true;
            },
            false);
        window->add_controller(send);
        field->input().grab_focus();
        // Keys are sent to the window and land in its focused widget, so no test may type before
        // the input has focus.
        ASSERT_TRUE(waitUntil([&] { return field->input().has_focus(); }));
    }

    // Badges are siblings of the input under one parent. The cast skips the input and anything
    // else that is not a badge, and the texts come back in display order.
    std::vector<std::string> badgeTexts() {
        std::vector<std::string> texts;
        for (auto* child = field->input().get_parent()->get_first_child(); child; child = child->get_next_sibling())
            if (auto* badge = dynamic_cast<RecipientBadgeView*>(child)) texts.push_back(recipientDisplayText(badge->recipient()));
        return texts;
    }

    // Managed widgets belong to their container, so these plain pointers are valid only while the
    // window holds them.
    RecipientTokenField* field = nullptr;
    Gtk::Entry* subject = nullptr;
    Gtk::Window* window = nullptr;
    // Every reported text in order, so the last entry is what a listener currently believes.
    std::vector<std::string> written;
    std::vector<std::string> sent;
};

TEST_F(TokenFieldTest, TwoAddressesTypedAndSentAtOnceAreTwoRecipients) {
    // The keys arrive together: Ctrl+Return is handled before the field's own split.
    ASSERT_TRUE(typeText(*window, "kim@example.com; lou@example.com"));
    ASSERT_TRUE(pressKeys(*window, "ctrl+Return"));
    ASSERT_TRUE(waitUntil([&] { return !sent.empty(); }));
    // The commit has to split at the semicolon itself; the result is joined with a comma and a
    // space, whichever separator was typed.
    EXPECT_EQ(sent.front(), "kim@example.com, lou@example.com");
    // The split queued while typing finds nothing left to do.
    test::ui::observeFor(std::chrono::milliseconds(100));  // the queued split changes nothing
    EXPECT_EQ(field->text(), "kim@example.com, lou@example.com");
    EXPECT_EQ(field->input().get_text(), "");
    EXPECT_EQ(badgeTexts(), (std::vector<std::string>{"kim@example.com", "lou@example.com"}));
}

TEST_F(TokenFieldTest, APasteCommittedBeforeTheNextTurnIsNeverStale) {
    // Semicolon and newline are both separators, and the empty piece between them must not become
    // a recipient.
    field->input().set_text("Ann <ann@example.com>;\nbo@example.com");
    // No main loop turn runs between set_text and this call, so a split queued by the text change
    // is still pending.
    field->commitPendingInput();
    EXPECT_EQ(field->text(), "Ann <ann@example.com>, bo@example.com");
    test::ui::observeFor(std::chrono::milliseconds(100));  // the queued split changes nothing
    EXPECT_EQ(field->text(), "Ann <ann@example.com>, bo@example.com");
    EXPECT_EQ(field->input().get_text(), "");
    // The last report must match the field, or a listener would be left with an outdated list.
    EXPECT_EQ(written.back(), field->text());
}

TEST_F(TokenFieldTest, SeparatorsTabFocusLossAndBackspace) {
    ASSERT_TRUE(typeText(*window, "a@example.com,"));
    ASSERT_TRUE(waitUntil([&] { return field->text() == "a@example.com"; }));
    EXPECT_EQ(field->input().get_text(), "");
    EXPECT_EQ(field->input().get_placeholder_text(), "");  // no prompt once there is a badge

    ASSERT_TRUE(typeText(*window, "Bo Berg <bo@example.com>"));
    ASSERT_TRUE(pressKeys(*window, "Tab"));
    ASSERT_TRUE(waitUntil([&] { return field->text() == "a@example.com, Bo Berg <bo@example.com>"; }));

    // Leaving the input by a click elsewhere commits what is pending.
    field->input().grab_focus();
    ASSERT_TRUE(waitUntil([&] { return field->input().has_focus(); }));
    ASSERT_TRUE(typeText(*window, "c@example.com"));
    // All letters must have arrived before focus moves, or the remaining ones would go to the
    // Subject entry.
    ASSERT_TRUE(waitUntil([&] { return field->input().get_text() == "c@example.com"; }));
    subject->grab_focus();
    ASSERT_TRUE(waitUntil([&] { return field->text() == "a@example.com, Bo Berg <bo@example.com>, c@example.com"; }));

    // Backspace with text deletes a letter; in the empty input it removes the last badge.
    field->input().grab_focus();
    ASSERT_TRUE(waitUntil([&] { return field->input().has_focus(); }));
    ASSERT_TRUE(typeText(*window, "x"));
    ASSERT_TRUE(pressKeys(*window, "BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return field->input().get_text().empty(); }));
    // The first Backspace was spent on the letter, so all three badges remain.
    EXPECT_EQ(badgeTexts().size(), 3u);
    ASSERT_TRUE(pressKeys(*window, "BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return badgeTexts().size() == 2; }));
    EXPECT_EQ(field->text(), "a@example.com, Bo Berg <bo@example.com>");
}

TEST_F(TokenFieldTest, SuggestionsAreOfferedAndTheHighlightedOneTaken) {
    // This address also matches "an", so without the exclusion three rows would be offered instead
    // of Ann Lee at index 0 and Anders Berg at index 1.
    field->setText("anna@example.org");
    ASSERT_TRUE(typeText(*window, "an"));
    ASSERT_TRUE(waitUntil([&] { return field->suggestionPopover().get_mapped(); }));
    // A recipient already in the field is not offered.
    EXPECT_EQ(field->model().suggestions().size(), 2u);
    ASSERT_TRUE(pressKeys(*window, "Down"));
    ASSERT_TRUE(waitUntil([&] { return field->model().highlightedSuggestion() == 1u; }));
    ASSERT_TRUE(pressKeys(*window, "Down"));  // the last row keeps the highlight
    // The highlight is expected to stay at 1, so there is no change to wait for; a few frames give
    // the key time to act.
    waitFrames(*window);
    EXPECT_EQ(field->model().highlightedSuggestion(), 1u);
    test::ui::saveScreenshot(*window, "recipients-suggestion-window");
    screenshotLightAndDark(field->suggestionPopover(), "recipients-suggestion-popover");
    // Return takes row 1, Anders Berg, and his full address replaces the typed "an".
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(waitUntil([&] { return field->text() == "anna@example.org, Anders Berg <anders@example.com>"; }));
    EXPECT_FALSE(field->suggestionPopover().get_visible());
    EXPECT_EQ(field->input().get_text(), "");
}

TEST_F(TokenFieldTest, BadgesShowValidityWrapAndRemove) {
    // The comma inside the quoted name does not separate, so this makes six tokens rather than
    // seven.
    field->setText("Ann Lee <ann@example.com>, not-an-address, \"Berg, Anders\" <anders@example.com>, "
                   "cleo@example.com, dana@example.com, eli@example.com");
    ASSERT_TRUE(waitUntil([&] { return badgeTexts().size() == 6; }));
    int invalid = 0;
    // has_css_class adds 1 for a marked badge and 0 otherwise; only "not-an-address" should count.
    for (auto* child = field->input().get_parent()->get_first_child(); child; child = child->get_next_sibling())
        if (auto* badge = dynamic_cast<RecipientBadgeView*>(child)) invalid += badge->has_css_class("invalid");
    EXPECT_EQ(invalid, 1);
    // The badge shows the name without the quotes that the text form needs around its comma.
    EXPECT_EQ(badgeTexts()[2], "Berg, Anders");
    // Six badges and the input need more than one line at this width.
    waitFrames(*window);
    // The input's height plus 8 approximates one line. With an input 30 high, a line is 38 and the
    // field must be taller than 76.
    const int oneLine = field->input().get_height() + 8;
    EXPECT_GT(field->get_height(), 2 * oneLine);
    screenshotLightAndDark(*window, "recipients-valid-and-invalid-badges");

    // A badge's remove button takes every token with its address.
    field->setText("x@example.com, Y@example.com, y@EXAMPLE.com");
    ASSERT_TRUE(waitUntil([&] { return badgeTexts().size() == 3; }));
    for (auto* child = field->input().get_parent()->get_first_child(); child; child = child->get_next_sibling())
        if (auto* badge = dynamic_cast<RecipientBadgeView*>(child); badge && badge->recipient().email == "Y@example.com") {
            badge->removeButton().activate();
            // Stop here, because removal can take this badge out of the sibling list the loop is
            // walking.
            break;
        }
    ASSERT_TRUE(waitUntil([&] { return field->text() == "x@example.com"; }));
}

}  // namespace
}  // namespace nalvo::ui::testing
