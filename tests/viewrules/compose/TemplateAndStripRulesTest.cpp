/*
 * Checks the rules behind the template menu and the attachment strip, which work on plain values
 * without a window. Templates are filtered by query, titled, and asked for a subject or whether a
 * draft is worth saving. Attachments are summed into a header with a warning level, given a menu
 * by MIME type, and have their sizes refreshed through a callback that takes the place of the file
 * system.
 */
#include "viewrules/compose/AttachmentStripRules.h"
#include "viewrules/compose/TemplateCandidates.h"

#include <gtest/gtest.h>

#include <map>

namespace nalvo::compose {
namespace {

// Reduces templates to their names; the order is kept, so the comparisons check it as well.
std::vector<std::string> names(const std::vector<state::MailTemplate>& list) {
    std::vector<std::string> result;
    for (const auto& t : list) result.push_back(t.name);
    return result;
}

TEST(TemplateCandidates, ShortcutOrAWordOfTheNameStartsWithTheQuery) {
    state::MailTemplate weekly;
    weekly.name = "Weekly status report";
    weekly.shortcut = "wsr";
    state::MailTemplate thanks;
    thanks.name = "Thanks";
    thanks.shortcut = "ty";
    const std::vector<state::MailTemplate> list{weekly, thanks};
    const struct {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"s", {"Weekly status report"}},     // the word status
        {"WS", {"Weekly status report"}},    // the shortcut, any case
        {"rep", {"Weekly status report"}},   // the word report
        {"eekly", {}},                       // inside a word is no match
        {"t", {"Thanks"}},
        {"", {"Weekly status report", "Thanks"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // An empty query keeps the whole list in its stored order, which is what a menu shows
        // before anything is typed.
        EXPECT_EQ(names(templateCandidates(list, c.query)), c.expected);
    }
    EXPECT_EQ(templateMenuTitle(weekly), "Weekly status report   ;wsr");
    // Without a shortcut the title has to end at the name, with no spaces or semicolon left
    // behind.
    thanks.shortcut.clear();
    EXPECT_EQ(templateMenuTitle(thanks), "Thanks");
}

TEST(TemplateCandidates, OnlyABlankSubjectTakesTheTemplates) {
    const struct {
        const char* draft;
        const char* fromTemplate;
        // No value means that the draft keeps the subject it has. That also covers a template
        // whose own subject is empty.
        std::optional<std::string> expected;
    } cases[] = {
        {"", "Status {{date}}", "Status {{date}}"},  // placeholders stay as stored
        {"  \t ", "Status", "Status"},
        {"Mine", "Status", std::nullopt},
        {"", "", std::nullopt},
        {"\n", "Status", std::nullopt},  // a line break is not white space here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        EXPECT_EQ(subjectAfterTemplate(c.draft, c.fromTemplate), c.expected);
    }
    // Line breaks count as blank here, unlike in the subject rule above, since a body of empty
    // lines holds nothing to save.
    EXPECT_FALSE(canSaveAsTemplate(" \n\t\n"));
    EXPECT_TRUE(canSaveAsTemplate(" hi "));
}

model::ComposeAttachment attachment(std::int64_t size, std::string mime = "application/zip") {
    // The size is part of the path, so attachments of different sizes have different files; the
    // refresh test looks them up by that path.
    return {UUID::random(), "file:///tmp/a" + std::to_string(size), "a.zip", std::move(mime), size};
}

TEST(AttachmentStripRules, TheTotalIsMarkedNearAndOverTheLimit) {
    const struct {
        std::int64_t total;
        // Both bounds belong to the lower level: exactly 20 MB (20 x 1,048,576) is still normal
        // and exactly 25 MB is still near. One byte more moves the total up a level.
        AttachmentSizeLevel level;
        std::optional<std::string> remark;
    } cases[] = {
        {20'971'520, AttachmentSizeLevel::normal, std::nullopt},
        {20'971'521, AttachmentSizeLevel::near, "· near Gmail's 25 MB limit"},
        {26'214'400, AttachmentSizeLevel::near, "· near Gmail's 25 MB limit"},
        {26'214'401, AttachmentSizeLevel::over, "· over Gmail's 25 MB limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        // Split over two files: the strip counts the sum.
        const auto header = attachmentStripHeader({attachment(c.total - 1000), attachment(1000)}, false);
        EXPECT_EQ(header.level, c.level);
        EXPECT_EQ(header.remark, c.remark);
        EXPECT_EQ(header.countText, "· 2 files ·");
    }
    const auto one = attachmentStripHeader({attachment(1536)}, true);
    // Sizes are shown in units of 1024: 1536 / 1024 = 1.5 KB. A single file takes the singular,
    // and the true passed above gives the title "Show attachments".
    EXPECT_EQ(one, (AttachmentStripHeader{"· 1 file ·", "1.5 KB", AttachmentSizeLevel::normal, std::nullopt,
                                          "Show attachments"}));
}

TEST(AttachmentStripRules, MenuAndSizeRefresh) {
    const struct {
        const char* mime;
        std::size_t entries;
    } menus[] = {{"image/png", 2}, {"image/svg+xml", 2}, {"application/pdf", 2}, {"application/zip", 1},
                 {"text/plain", 1}};
    for (const auto& m : menus) {
        SCOPED_TRACE(m.mime);
        const auto menu = attachmentMenu(m.mime);
        // Stops the test on a wrong count, because front() and back() below need a menu that is
        // not empty.
        ASSERT_EQ(menu.size(), m.entries);
        if (m.entries == 2) {
            EXPECT_EQ(menu.front().title, "Open With…");
        }
        EXPECT_EQ(menu.back(), (AttachmentMenuEntry{"Remove", AttachmentMenuEntry::Action::remove, true}));
    }

    std::vector<model::ComposeAttachment> list{attachment(10), attachment(20), attachment(30)};
    // Keyed by plain path, while the attachments hold file URLs, so the refresh has to convert
    // them. A path that is not listed makes at() throw.
    const std::map<std::string, std::int64_t> onDisk{{"/tmp/a10", 15}, {"/tmp/a20", 0}, {"/tmp/a30", 30}};
    EXPECT_TRUE(refreshAttachmentSizes(list, [&](const std::filesystem::path& p) { return onDisk.at(p.string()); }));
    EXPECT_EQ(list[0].size, 15);  // changed on disk
    EXPECT_EQ(list[1].size, 20);  // unreadable: kept
    EXPECT_EQ(list[2].size, 30);
    // A second pass finds 15 and 30 as stored and again ignores the 0, so it reports no change.
    EXPECT_FALSE(refreshAttachmentSizes(list, [&](const std::filesystem::path& p) { return onDisk.at(p.string()); }));
}

}  // namespace
}  // namespace nalvo::compose
