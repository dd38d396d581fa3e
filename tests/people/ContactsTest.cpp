#include "people/Contacts.h"

#include "support/TempDir.h"

#include "base/Base64.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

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
    const Folders folders = Folders::under(dir.path());
    EXPECT_TRUE(ensureContactsAccess(contactsFolder(folders))) << "missing, and can be made";
    EXPECT_EQ(ensureContactsFolder(folders), contactsFolder(folders));
    EXPECT_TRUE(std::filesystem::is_directory(contactsFolder(folders)));
    EXPECT_TRUE(fetchContactsWithEmailAddresses(contactsFolder(folders)).empty());
}

// The tests run as root, whom no permission stops: a path through a regular file
// can neither be read nor made.
TEST(Contacts, AccessIsAnsweredFromTheFolder) {
    test::TempDir dir;
    const auto file = dir.path() / "plain-file";
    std::ofstream(file) << "not a folder";
    std::filesystem::create_directory(dir.path() / "there");
    const struct {
        std::filesystem::path folder;
        bool granted;
    } cases[] = {
        {dir.path() / "there", true},                 // readable
        {dir.path() / "missing" / "Contacts", true},  // missing, can be made
        {file, false},                                // a file where the folder goes
        {file / "Contacts", false},                   // cannot be made under a file
        {file / "deeper" / "Contacts", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ensureContactsAccess(c.folder), c.granted) << c.folder;
}

TEST(Contacts, QuotedPrintableValuesGoOnOnlyAfterTheirOwnHead) {
    struct Case {
        const char* name;
        std::string card;
        std::string fullName;
    };
    const std::string longValue(5000, 'a');
    std::string manyBreaks;
    for (int line = 0; line < 2000; ++line) manyBreaks += "=61=\r\n";
    const Case cases[] = {
        {"soft breaks join", "FN;ENCODING=QUOTED-PRINTABLE:J=C3=B6=\r\nrg\r\n", "Jörg"},
        {"a head folded before its colon", "FN;ENCODING=QUOTED-\r\n PRINTABLE:Ann=\r\ne\r\n", "Anne"},
        {"a plain value ending in =", "FN:x=\r\nNOTE:y\r\n", "x="},
        {"the encoding named after the colon", "FN:QUOTED-PRINTABLE=\r\nNOTE:y\r\n", "QUOTED-PRINTABLE="},
        {"a long value on many lines", "FN;ENCODING=QUOTED-PRINTABLE:" + manyBreaks + longValue + "\r\n",
         std::string(2000, 'a') + longValue},
    };
    for (const Case& c : cases) {
        const auto cards = parseVCards("BEGIN:VCARD\r\n" + c.card + "EMAIL:a@example.com\r\nEND:VCARD\r\n", "x.vcf");
        ASSERT_EQ(cards.size(), 1u) << c.name;
        EXPECT_EQ(cards[0].fullName, c.fullName) << c.name;
        EXPECT_EQ(cards[0].emailAddresses.size(), 1u) << c.name;
    }
}

// Card files opened in the folder while the watch was on.
class CardOpenings {
public:
    explicit CardOpenings(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~CardOpenings() { ::close(fd_); }
    int take() {
        int opened = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && !(event->mask & IN_ISDIR)) ++opened;
                at += sizeof(inotify_event) + event->len;
            }
        return opened;
    }

private:
    int fd_;
};

TEST(Contacts, ParsedFolderIsKeptUntilACardChanges) {
    test::TempDir dir;
    // Written a while ago, as a card the user keeps: a fresh file may change again
    // within the clock's granularity.
    const auto write = [&](const std::string& name, const std::string& email, const std::string& photo, int age) {
        std::ofstream(dir / name, std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" << name << "\r\nEMAIL:" << email
            << "\r\nPHOTO;ENCODING=b:" << encodeBase64(photo) << "\r\nEND:VCARD\r\n";
        std::filesystem::last_write_time(dir / name,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    };
    write("a.vcf", "ann@example.com", "first", 60);
    write("b.vcf", "bo@example.com", "bo", 60);
    CardOpenings openings(dir.path());

    EXPECT_EQ(contactThumbnailData(dir.path(), "ann@example.com"), "first");
    EXPECT_EQ(openings.take(), 2);
    for (int lookup = 0; lookup < 3; ++lookup) {
        EXPECT_EQ(contactThumbnailData(dir.path(), "bo@example.com"), "bo");
        EXPECT_EQ(fetchContactsWithEmailAddresses(dir.path()).size(), 2u);
    }
    EXPECT_EQ(openings.take(), 0) << "an unchanged folder is not read again";

    write("a.vcf", "ann@example.com", "other", 30);  // same size, new times
    EXPECT_EQ(contactThumbnailData(dir.path(), "ann@example.com"), "other");
    write("c.vcf", "cy@example.com", "cy", 30);
    EXPECT_EQ(contactThumbnailData(dir.path(), "cy@example.com"), "cy");
    std::filesystem::remove(dir / "b.vcf");
    EXPECT_EQ(contactThumbnailData(dir.path(), "bo@example.com"), std::nullopt);
    EXPECT_EQ(fetchContactsWithEmailAddresses(dir.path()).size(), 2u);

    // A card written just now is read again on every lookup until it has settled.
    write("d.vcf", "di@example.com", "di", 0);
    openings.take();
    EXPECT_EQ(contactThumbnailData(dir.path(), "di@example.com"), "di");
    EXPECT_EQ(contactThumbnailData(dir.path(), "di@example.com"), "di");
    EXPECT_EQ(openings.take(), 6);
}

}  // namespace
}  // namespace nalvo::people
