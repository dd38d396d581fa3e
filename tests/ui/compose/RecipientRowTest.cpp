/*
 * Drives a recipient row and its contact picker through shown windows to check what ends up in the
 * row's text. The fixture writes vCards to a temporary folder, shows a row that already holds Ann,
 * and records the text the field reports. Tests open the picker from the row's button, act on its
 * widgets by name, and compare the recorded text with the field's own. The picker is a separate
 * window that fills and closes while the main loop runs, so steps that depend on it wait for a
 * condition first.
 */
#include "ui/compose/RecipientRow.h"
#include "ui/people/ContactPickerSheet.h"

#include "base/GLibScheduler.h"
#include "support/TempDir.h"
#include "ui/common/CommonWidgetsFixture.h"

#include <gtkmm/button.h>
#include <gtkmm/searchentry.h>

#include <fstream>

namespace nalvo::ui::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

// Emits the signal directly, so no focus or pointer is needed. It reaches handlers even on an
// insensitive button, which is why sensitivity is checked separately.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

constexpr const char* cards =
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-bo\nFN:Bo Berg\nEMAIL;TYPE=WORK:bo@work.example\n"
    "EMAIL;TYPE=HOME:bo@home.example\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-ann\nFN:Ann Lee\nEMAIL:ANN@example.com\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-anon\nEMAIL:mia@example.com\nEND:VCARD\n";

// A To row over a contacts folder of three cards and four addresses.
class RecipientRowTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        // The temporary stream closes at the end of this statement, so the cards are on disk
        // before the picker can read them.
        std::ofstream(contacts / "people.vcf") << cards;
        row = Gtk::make_managed<RecipientRow>(
            "To", RecipientRow::Services{.suggestions = {},
                                         .scheduler = &glib,
                                         .contactsFolder = contacts.path(),
                                         .openContactsFolder = [this] { ++folderOpened; },
                                         .showsPictures = true});
        // The tests wait for a non-empty "written" as the sign of a pick, so they count on the
        // setText below not reporting itself.
        row->field().signalTextChanged().connect([this](const std::string& text) { written = text; });
        row->field().setText("Ann <ann@example.com>");
        window = &showWindow("recipient-row", row, 560, 200);
    }

    // Opens the picker and waits for its rows.
    Gtk::Window& openPicker() {
        click(row->contactsButton());
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only compile in
        // functions returning void.
        EXPECT_TRUE(waitUntil([] { return test::ui::findWindow("contact-picker") != nullptr; }));
        auto* sheet = Glib::wrap(test::ui::findWindow("contact-picker"));
        EXPECT_TRUE(waitUntil([&] { return findByName(*sheet, "contact-row-0") != nullptr; }));
        return *sheet;
    }

    Gtk::Button& button(Gtk::Window& sheet, const std::string& name) {
        auto* found = dynamic_cast<Gtk::Button*>(findByName(sheet, name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    void TearDown() override {
        // A failed ASSERT leaves the test body early, possibly with the picker still open. It is
        // destroyed here, before the base fixture tears down.
        if (GtkWindow* left = test::ui::findWindow("contact-picker")) gtk_window_destroy(left);
        CommonWidgetsFixture::TearDown();
    }

    // The row gets a plain pointer to this scheduler, so it has to outlive the row's use of it.
    GLibScheduler glib;
    test::TempDir contacts;
    RecipientRow* row = nullptr;
    Gtk::Window* window = nullptr;
    std::string written;
    int folderOpened = 0;
};

TEST_F(RecipientRowTest, TickedContactsAreAddedOnceAfterTheRowsOwn) {
    auto& sheet = openPicker();
    screenshotLightAndDark(sheet, "contact-picker");
    // Rows: Ann Lee, Bo Berg (home), Bo Berg (work), mia (no name: "Contact").
    EXPECT_FALSE(button(sheet, "contact-add").get_sensitive());
    // Row 2 is Bo's work address; his home address in row 1 stays unticked and must not be added.
    click(button(sheet, "contact-check-2"));
    click(button(sheet, "contact-check-0"));  // Ann again, in capitals
    EXPECT_TRUE(button(sheet, "contact-add").get_sensitive());
    // A search hides ticked rows but "Add" still hands them back, in list order.
    auto* search = dynamic_cast<Gtk::SearchEntry*>(findByName(sheet, "contact-search"));
    search->set_text("mia");
    // Four rows shrink to one, so the disappearance of row 1 shows that the filter has been
    // applied.
    ASSERT_TRUE(waitUntil([&] { return findByName(sheet, "contact-row-1") == nullptr; }));
    click(button(sheet, "contact-add"));
    ASSERT_TRUE(waitUntil([&] { return !written.empty(); }));
    EXPECT_EQ(written, "Ann <ann@example.com>, Bo Berg <bo@work.example>");
    EXPECT_EQ(row->field().text(), written);
    EXPECT_TRUE(waitUntil([] { return test::ui::findWindow("contact-picker") == nullptr; }));
}

TEST_F(RecipientRowTest, APlainClickPicksOneRowAndCancelChangesNothing) {
    auto& sheet = openPicker();
    // This tick on Bo's home address must be dropped when another row's text is clicked.
    click(button(sheet, "contact-check-1"));
    // A pointer click, unlike an emitted signal, needs a focused window that has been laid out,
    // hence the frames.
    test::ui::focusWindow(sheet);
    waitFrames(sheet, 3);
    ASSERT_TRUE(test::ui::clickWithPointer(*findByName(sheet, "contact-text-3"), 40, 8));
    ASSERT_TRUE(waitUntil([&] { return !written.empty(); }));
    EXPECT_EQ(written, "Ann <ann@example.com>, mia@example.com");
    // The old picker must be gone before the next openPicker, whose lookup by name could otherwise
    // find it again.
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("contact-picker") == nullptr; }));

    // Emptied so that a still empty string after Cancel proves nothing was reported.
    written.clear();
    auto& again = openPicker();
    click(button(again, "contact-cancel"));
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("contact-picker") == nullptr; }));
    EXPECT_EQ(written, "");
    EXPECT_EQ(row->field().text(), "Ann <ann@example.com>, mia@example.com");
}

TEST_F(RecipientRowTest, AnUnreadableFolderOffersToOpenItAndTryAgain) {
    // The folder must be emptied first, since remove only deletes an empty directory. A plain file
    // then takes its path, so listing it fails.
    std::filesystem::remove(contacts / "people.vcf");
    std::filesystem::remove(contacts.path());
    std::ofstream(contacts.path()) << "not a folder";
    // openPicker is no use here: it waits for a first row, and this folder yields none.
    click(row->contactsButton());
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("contact-picker") != nullptr; }));
    auto* sheet = Glib::wrap(test::ui::findWindow("contact-picker"));
    ASSERT_TRUE(waitUntil([&] { return findByName(*sheet, "contact-message")->get_mapped(); }));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(findByName(*sheet, "contact-message"))->get_text(),
              "Nalvo cannot read your contacts. Check the contacts folder, then click Try Again.");
    click(button(*sheet, "contact-open-folder"));
    EXPECT_EQ(folderOpened, 1);
    screenshotLightAndDark(*sheet, "contact-picker-unreadable");
    // The folder repaired, "Try Again" lists it without reopening the sheet.
    std::filesystem::remove(contacts.path());
    std::filesystem::create_directory(contacts.path());
    std::ofstream(contacts / "people.vcf") << cards;
    click(button(*sheet, "contact-try-again"));
    // Row 3 is the last of the four addresses, so its presence means the whole list was read.
    ASSERT_TRUE(waitUntil([&] { return findByName(*sheet, "contact-row-3") != nullptr; }));
    click(button(*sheet, "contact-cancel"));
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("contact-picker") == nullptr; }));
}

}  // namespace
}  // namespace nalvo::ui::testing
