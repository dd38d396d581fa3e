/*
 * Checks how a folder of vCard files becomes a list of email rows that can be sorted, searched and
 * ticked, and which message stands in when there are none. The fixture writes its cards to a
 * temporary folder, loads that folder and hands the result to finishLoading, which has to come
 * before the rows are read. Search text and ticks are independent in the same object, so a search
 * narrows what is shown without dropping a tick.
 */
#include "viewrules/people/ContactPickerRules.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nalvo::people {
namespace {

// Keeps order and duplicates, so comparing the result also checks the sorting and that a shared
// address gives one row per contact.
std::vector<std::string> emails(const std::vector<PickedContactEmail>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.email);
    return result;
}

// Two cards: one person with two addresses, one without a name; the same address
// under two contacts.
constexpr const char* cards =
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-zed\nFN:Zed Young\nEMAIL;TYPE=WORK:zed@work.example\n"
    "EMAIL;TYPE=HOME:zed@home.example\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-anon\nEMAIL:mia@example.com\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-ann\nFN:ann Lee\nEMAIL:shared@example.com\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nUID:c-bo\nFN:Bo Berg\nEMAIL:shared@example.com\nEND:VCARD\n";

class ContactPickerRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The unnamed stream is closed at the end of this statement, so the text is written out
        // before load reads the folder.
        std::ofstream(folder / "people.vcf") << cards;
        rules.finishLoading(ContactPickerRules::load(folder.path()));
    }
    test::TempDir folder;
    ContactPickerRules rules;
};

TEST_F(ContactPickerRulesTest, RowsAreSortedByNameOrAddressAndSearched) {
    // Stops the test here when there is no list, because the checks below index into the rows.
    ASSERT_EQ(rules.content(), ContactPickerRules::Content::list);
    // "Contact" rows sort by their address among the names, ignoring case.
    EXPECT_EQ(emails(rules.rows()), (std::vector<std::string>{"shared@example.com", "shared@example.com",
                                                              "mia@example.com", "zed@home.example",
                                                              "zed@work.example"}));
    EXPECT_EQ(ContactPickerRules::rowTitle(rules.rows()[2]), "Contact");
    EXPECT_EQ(ContactPickerRules::rowLabelText(rules.rows()[3]), "· home");
    EXPECT_EQ(ContactPickerRules::rowLabelText(rules.rows()[2]), std::nullopt);
    const struct {
        const char* search;
        std::vector<std::string> expected;
    } cases[] = {
        {"ZED", {"zed@home.example", "zed@work.example"}},
        {" ", {"shared@example.com", "shared@example.com", "zed@home.example", "zed@work.example"}},
        {"work", {"zed@work.example"}},
        {"nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        rules.setSearchText(c.search);
        EXPECT_EQ(emails(rules.filteredRows()), c.expected);
    }
}

TEST_F(ContactPickerRulesTest, TickedRowsComeBackInListOrderEvenWhenHidden) {
    const auto rows = rules.rows();
    EXPECT_FALSE(rules.canAdd());
    // Ticked in the order 4, 1 but expected back as 1, 4, although the search for mia hides both
    // rows.
    rules.toggleSelection(rows[4]);
    rules.toggleSelection(rows[1]);  // the same address as rows[0], another contact
    EXPECT_FALSE(rules.isSelected(rows[0]));
    rules.setSearchText("mia");
    EXPECT_TRUE(rules.canAdd());
    EXPECT_EQ(rules.selectedRows(), (std::vector<PickedContactEmail>{rows[1], rows[4]}));
    rules.toggleSelection(rows[4]);
    EXPECT_EQ(rules.selectedRows(), (std::vector<PickedContactEmail>{rows[1]}));
}

TEST(ContactPickerRules, MessagesForAnEmptyOrUnreadableFolder) {
    test::TempDir empty;
    // A card without an EMAIL line gives no row, so a folder holding only such a card counts as
    // empty.
    std::ofstream(empty / "nobody.vcf") << "BEGIN:VCARD\nVERSION:3.0\nFN:No Mail\nEND:VCARD\n";
    const auto none = ContactPickerRules::load(empty.path());
    // Empty: where contacts come from and how to add some, with the folder at hand.
    EXPECT_EQ(none.errorMessage,
              "No contacts with email addresses were found.\nNalvo reads contacts from vCard files (.vcf) in its "
              "contacts folder. Add or copy some there, then click Try Again.");
    EXPECT_TRUE(none.offersFolder);

    // A file where the folder should be cannot be listed.
    test::TempDir blocked;
    std::ofstream(blocked / "Contacts") << "not a folder";
    const auto unreadable = ContactPickerRules::load(blocked / "Contacts");
    EXPECT_EQ(unreadable.errorMessage, ContactPickerRules::unreadableText);
    EXPECT_TRUE(unreadable.offersFolder);

    ContactPickerRules rules;
    EXPECT_EQ(rules.content(), ContactPickerRules::Content::loading);
    rules.finishLoading(none);
    EXPECT_EQ(rules.content(), ContactPickerRules::Content::message);
}

}  // namespace
}  // namespace nalvo::people
