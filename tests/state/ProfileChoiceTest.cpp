#include "MailboxStateFixture.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

class ProfileChoice : public testing::MailboxStateFixture {
protected:
    MailProfile named(std::string name, std::vector<std::string> emails) {
        MailProfile profile;
        profile.name = std::move(name);
        profile.accountEmails = std::move(emails);
        return profile;
    }
};

// What `nalvo --profile NAME` asks of the running instance.
TEST_F(ProfileChoice, AProfileIsChosenByName) {
    auto work = named("Work", {"alice@example.com"});
    auto home = named("Home", {"bob@example.com"});
    state->setProfiles({work, home});

    EXPECT_TRUE(state->selectProfileNamed("work"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), work.id);
    EXPECT_EQ(storedPreferences()["nalvo.activeProfile"], work.id.text());
    EXPECT_EQ(state->visibleAccounts().size(), 1u);

    EXPECT_FALSE(state->selectProfileNamed("Gym"));  // unknown: nothing changes
    EXPECT_EQ(state->preferences().activeProfileID.get(), work.id);

    EXPECT_TRUE(state->selectProfileNamed("none"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), std::nullopt);
    EXPECT_FALSE(storedPreferences().contains("nalvo.activeProfile"));
    EXPECT_TRUE(state->selectProfileNamed("HOME"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), home.id);
    EXPECT_TRUE(state->selectProfileNamed("All"));
    EXPECT_EQ(state->visibleAccounts().size(), 3u);
}

TEST_F(ProfileChoice, ADamagedStoredListIsReadElementByElementAndKept) {
    const MailProfile good = named("Work", {"alice@example.com"});
    const std::string damaged = "[" + good.toJSON().dump() + R"(,{"id":"x","name":"Bad"}])";
    writePreferences({{"nalvo.profiles", damaged}});
    make();
    EXPECT_EQ(state->preferences().profiles.get(), std::vector{good});

    // Saving keeps the text that did not read whole under its own key first.
    auto home = named("Home", {});
    state->setProfiles({good, home});
    EXPECT_EQ(storedPreferences()[std::string(MailProfile::unreadableStorageKey)], damaged);
    EXPECT_EQ(MailProfile::decodeList(storedPreferences()["nalvo.profiles"].get<std::string>()), (std::vector{good, home}));

    // A list that did not read at all is never replaced by an empty one.
    writePreferences({{"nalvo.profiles", "{not json"}});
    make();
    EXPECT_TRUE(state->preferences().profiles.get().empty());
    state->setProfiles({});
    EXPECT_EQ(storedPreferences()["nalvo.profiles"], "{not json");
    EXPECT_EQ(storedPreferences()[std::string(MailProfile::unreadableStorageKey)], "{not json");
}

}  // namespace
}  // namespace nalvo::state
