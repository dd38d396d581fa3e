/*
 * Checks how the --profile switch is taken out of the command line and how its value is then
 * judged. Parsing knows no profiles: it returns the choice and the arguments left over, or throws.
 * Whether the name exists, and what to tell the user if it doesn't, are separate steps that need
 * the list of names.
 */
#include "viewrules/app/ProfileSwitch.h"

#include <gtest/gtest.h>

namespace nalvo::app {
namespace {

TEST(ProfileSwitch, ReadsTheSwitchAndKeepsTheRest) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(parseProfileSwitch({"--profile", "Work"}), (ProfileSwitch{"Work", {}}));
    // Both spellings are taken out wherever they stand, and the last one wins: "none" replaces
    // "Home Office".
    EXPECT_EQ(parseProfileSwitch({"mailto:a@b.c", "--profile=Home Office", "--profile", "none"}),
              (ProfileSwitch{"none", Args{"mailto:a@b.c"}}));
    // A bare -- ends the reading of switches and is dropped itself, so the --profile after it
    // stays an ordinary argument.
    EXPECT_EQ(parseProfileSwitch({"--", "--profile", "x"}), (ProfileSwitch{std::nullopt, Args{"--profile", "x"}}));
    EXPECT_EQ(parseProfileSwitch({}), (ProfileSwitch{}));
    for (const Args& bad : {Args{"--profile"}, Args{"--profile="}, Args{"--profile", ""}}) {
        EXPECT_THROW(parseProfileSwitch(bad), CommandLineError);
    }
}

TEST(ProfileSwitch, OnlyNoneAllAndTheProfilesNamesChooseSomething) {
    const std::vector<std::string> names{"Work", "Home Office"};
    for (const char* known : {"work", "HOME OFFICE", "None", "all"}) EXPECT_TRUE(isKnownProfileChoice(known, names)) << known;
    for (const char* unknown : {"Nope", "Home", ""}) EXPECT_FALSE(isKnownProfileChoice(unknown, names)) << unknown;
    EXPECT_EQ(unknownProfileText("Nope", names), "No profile is named \u201CNope\u201D. Profiles: Work, Home Office (or none, all).");
    EXPECT_EQ(unknownProfileText("Nope", {}), "No profile is named \u201CNope\u201D. There are no profiles; use --profile none or all.");
}

}  // namespace
}  // namespace nalvo::app
