#include "people/Contacts.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nalvo::people {
namespace {

const std::filesystem::path kCards = std::filesystem::path(NALVO_TEST_DATA_DIR) / "people/data/contacts";

TEST(Contacts, CardsBecomeSortedDistinctRows) {
    const auto contacts = fetchContactsWithEmailAddresses(kCards);
    std::vector<std::string> names;
    for (const auto& contact : contacts) names.push_back(contact.fullName);
    // The card without any address is left out; "Ann Berg" of the second file is
    // built from N; the unnamed card sorts first.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Ann Berg", "Ann Berg", "Björn Jörg", "Blank Only", "René Müller",
                                               "zoe Adams"}));
    EXPECT_EQ(contacts[0].identifier, "work.vcf#1");

    const auto rows = makeContactEmailRows(contacts);
    const std::vector<PickedContactEmail> expected = {
        {"work.vcf#1", "", "alice@example.net", std::nullopt},
        {"work.vcf#1", "", "Bob@example.net", "work"},
        // One contact listing an address twice gives one row: the first value, trimmed.
        {"c-ann", "Ann Berg", "Ann.Berg@Example.com", "work"},
        // The same address under another contact is another row.
        {"c-ann-2", "Ann Berg", "ann.berg@example.com", "work"},
        {"c-ann", "Ann Berg", "ann@home.example", "home"},
        {"legacy.vcf#1", "Björn Jörg", "bjorn@example.se", "home"},  // quoted-printable Latin-1
        {"c-latin", "René Müller", "rene@example.fr", std::nullopt},  // a Latin-1 card
        {"c-zoe", "zoe Adams", "zoe@example.org", "other"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows[2].id(), "c-ann|ann.berg@example.com");
    EXPECT_NE(rows[2].id(), rows[3].id());
}

TEST(Contacts, ThumbnailOfTheFirstMatchingContact) {
    EXPECT_EQ(contactThumbnailData(kCards, " ANN.BERG@example.com"), "hello");
    EXPECT_EQ(contactThumbnailData(kCards, "alice@example.net"), std::nullopt);
    EXPECT_EQ(contactThumbnailData(kCards, "nobody@example.net"), std::nullopt);

    test::TempDir dir;
    EXPECT_TRUE(fetchContactsWithEmailAddresses(dir.path() / "missing").empty());
    EXPECT_EQ(contactThumbnailData(dir.path() / "missing", "ann@home.example"), std::nullopt);
    EXPECT_TRUE(ensureContactsAccess());
    const Folders folders = Folders::under(dir.path());
    EXPECT_EQ(ensureContactsFolder(folders), contactsFolder(folders));
    EXPECT_TRUE(std::filesystem::is_directory(contactsFolder(folders)));
    EXPECT_TRUE(fetchContactsWithEmailAddresses(contactsFolder(folders)).empty());
}

}  // namespace
}  // namespace nalvo::people
