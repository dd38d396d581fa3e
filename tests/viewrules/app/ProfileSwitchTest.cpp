#include "viewrules/app/ProfileSwitch.h"

#include <gtest/gtest.h>

namespace nalvo::app {
namespace {

TEST(ProfileSwitch, ReadsTheSwitchAndKeepsTheRest) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(parseProfileSwitch({"--profile", "Work"}), (ProfileSwitch{"Work", {}}));
    EXPECT_EQ(parseProfileSwitch({"mailto:a@b.c", "--profile=Home Office", "--profile", "none"}),
              (ProfileSwitch{"none", Args{"mailto:a@b.c"}}));
    EXPECT_EQ(parseProfileSwitch({"--", "--profile", "x"}), (ProfileSwitch{std::nullopt, Args{"--profile", "x"}}));
    EXPECT_EQ(parseProfileSwitch({}), (ProfileSwitch{}));
    for (const Args& bad : {Args{"--profile"}, Args{"--profile="}, Args{"--profile", ""}}) {
        EXPECT_THROW(parseProfileSwitch(bad), CommandLineError);
    }
}

}  // namespace
}  // namespace nalvo::app
