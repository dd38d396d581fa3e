#include "base/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace nalvo {
namespace {

TEST(Log, CaptureSeesLevelCategoryAndMessageFromAnyThread) {
    test::LogCapture capture;
    log::notice("gmail", "response 429");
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

TEST(Log, WithoutCaptureLinesGoToTheJournalWithoutCrashing) {
    { test::LogCapture capture; }
    log::info("tests", "written to the structured log");
    log::debug("tests", "a debug line");
    SUCCEED();
}

}  // namespace
}  // namespace nalvo
