/*
 * These tests drive the logging functions and check the two places a line can end up: a LogCapture
 * while one exists, and GLib's structured log otherwise. The second test installs a GLib writer
 * for the whole process, and that writer stores lines only while the shared pointer `journal` is
 * set. The pointer is read and changed under `journalMutex`, so a test has to set it before
 * logging and clear it before its own vector goes away.
 */
#include "base/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nalvo {
namespace {

TEST(Log, CaptureSeesLevelCategoryAndMessageFromAnyThread) {
    test::LogCapture capture;
    log::notice("gmail", "response 429");
    // Joining at once puts the second line after the first and before lines() is read, so the
    // indexes below are fixed.
    std::thread([] { log::error("sync", "inbox sync failed"); }).join();

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, log::Level::Default);
    EXPECT_EQ(lines[0].category, "gmail");
    EXPECT_EQ(lines[0].message, "response 429");
    EXPECT_EQ(lines[1].level, log::Level::Error);
    EXPECT_EQ(lines[1].category, "sync");
    EXPECT_TRUE(capture.contains("inbox sync"));
    EXPECT_FALSE(capture.contains("token"));
}

// What reached GLib's structured log while no capture was installed.
struct JournalEntry {
    GLogLevelFlags level;
    std::map<std::string, std::string> fields;
};
std::mutex journalMutex;
std::vector<JournalEntry>* journal = nullptr;

GLogWriterOutput recordingWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    std::lock_guard lock(journalMutex);
    // With no test listening the writer stores nothing and reports the line as unhandled.
    if (!journal) return G_LOG_WRITER_UNHANDLED;
    JournalEntry entry{level, {}};
    // GLib marks a null-terminated string value with a negative length. Fields with an explicit
    // length may hold binary data, so they are skipped rather than read as C strings.
    for (gsize i = 0; i < count; ++i)
        if (fields[i].length < 0) entry.fields[fields[i].key] = static_cast<const char*>(fields[i].value);
    journal->push_back(std::move(entry));
    return G_LOG_WRITER_HANDLED;
}

TEST(Log, WithoutCaptureLinesGoToTheJournalWithDomainCategoryAndLevel) {
    // GLib takes one writer per process; it records only while `journal` is set.
    static std::once_flag installed;
    std::call_once(installed, [] { g_log_set_writer_func(recordingWriter, nullptr, nullptr); });
    std::vector<JournalEntry> entries;
    {
        std::lock_guard lock(journalMutex);
        journal = &entries;
    }
    { test::LogCapture capture; }  // a capture that ended hands the lines back to the journal
    log::debug("tests", "a debug line");
    log::info("tests", "an info line");
    log::notice("gmail", "response 429");
    log::error("sync", "inbox sync failed");
    {
        // Clear the pointer before the first ASSERT: a failed one returns from the test, and the
        // writer would be left with the address of a dead local.
        std::lock_guard lock(journalMutex);
        journal = nullptr;
    }

    const std::pair<GLogLevelFlags, std::string> expected[] = {
        {G_LOG_LEVEL_DEBUG, "a debug line"},
        {G_LOG_LEVEL_INFO, "an info line"},
        {G_LOG_LEVEL_MESSAGE, "response 429"},
        {G_LOG_LEVEL_WARNING, "inbox sync failed"},  // not G_LOG_LEVEL_ERROR, which aborts
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        // The mask drops GLib's flag bits, so only the level itself is compared.
        EXPECT_EQ(entries[i].level & G_LOG_LEVEL_MASK, expected[i].first);
        // Indexing the map adds an empty string for a missing field, so a missing field shows up
        // as a mismatch.
        EXPECT_EQ(entries[i].fields["MESSAGE"], expected[i].second);
        EXPECT_EQ(entries[i].fields["GLIB_DOMAIN"], std::string(log::kDomain));
    }
    EXPECT_EQ(entries[0].fields["CATEGORY"], "tests");
    EXPECT_EQ(entries[2].fields["CATEGORY"], "gmail");
    EXPECT_EQ(entries[3].fields["CATEGORY"], "sync");
}

}  // namespace
}  // namespace nalvo
