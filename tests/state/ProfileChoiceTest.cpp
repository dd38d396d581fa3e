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

// What `nalvo --profile NAME` asks of the running instance: a named choice remembers
// the one from before the first switch, and "none" brings that one back.
TEST_F(ProfileChoice, AProfileIsChosenByNameAndNoneRestoresTheEarlierChoice) {
    auto work = named("Work", {"alice@example.com"});
    auto home = named("Home", {"bob@example.com"});
    state->profiles().setProfiles({work, home});
    state->profiles().setActiveProfileID(home.id);

    EXPECT_TRUE(state->profiles().selectProfileNamed("work"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), work.id);
    EXPECT_EQ(storedPreferences()["nalvo.activeProfile"], work.id.text());
    EXPECT_EQ(storedPreferences()["nalvo.focusPreviousProfile"], home.id.text());
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 1u);

    EXPECT_FALSE(state->profiles().selectProfileNamed("Gym"));  // unknown: nothing changes
    EXPECT_EQ(state->preferences().activeProfileID.get(), work.id);

    EXPECT_TRUE(state->profiles().selectProfileNamed("All"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), std::nullopt);
    EXPECT_FALSE(storedPreferences().contains("nalvo.activeProfile"));
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 3u);
    EXPECT_EQ(storedPreferences()["nalvo.focusPreviousProfile"], home.id.text());  // the first one kept

    EXPECT_TRUE(state->profiles().selectProfileNamed("none"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), home.id);
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 1u);
    EXPECT_FALSE(storedPreferences().contains("nalvo.focusPreviousProfile"));

    // With nothing remembered, "none" changes nothing.
    EXPECT_TRUE(state->profiles().selectProfileNamed("NONE"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), home.id);

    // All Accounts remembered as "all" comes back as All Accounts.
    state->profiles().setActiveProfileID(std::nullopt);
    EXPECT_TRUE(state->profiles().selectProfileNamed("HOME"));
    EXPECT_EQ(storedPreferences()["nalvo.focusPreviousProfile"], "all");
    EXPECT_TRUE(state->profiles().selectProfileNamed("none"));
    EXPECT_EQ(state->preferences().activeProfileID.get(), std::nullopt);
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 3u);
}

// A profile chosen while the window was elsewhere applies whole: its accounts and
// its mailbox, not only its id.
TEST_F(ProfileChoice, RestoringTheStoredProfileAppliesIt) {
    auto work = named("Work", {"alice@example.com"});
    state->profiles().setProfiles({work});
    state->mailboxList().selectMailbox(model::MailboxSelection::account(bob.id));
    state->preferencesFile().set("nalvo.activeProfile", work.id.text());
    state->profiles().restoreActiveProfile();
    EXPECT_EQ(state->preferences().activeProfileID.get(), work.id);
    // Bob's inbox is outside the profile: the list goes back to All Inboxes.
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(),
              model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
}

TEST_F(ProfileChoice, ADamagedStoredListIsReadElementByElementAndKept) {
    const MailProfile good = named("Work", {"alice@example.com"});
    const std::string damaged = "[" + good.toJSON().dump() + R"(,{"id":"x","name":"Bad"}])";
    writePreferences({{"nalvo.profiles", damaged}});
    make();
    EXPECT_EQ(state->preferences().profiles.get(), std::vector{good});

    // Saving keeps the text that did not read whole under its own key first.
    auto home = named("Home", {});
    state->profiles().setProfiles({good, home});
    EXPECT_EQ(storedPreferences()[std::string(MailProfile::unreadableStorageKey)], damaged);
    EXPECT_EQ(MailProfile::decodeList(storedPreferences()["nalvo.profiles"].get<std::string>()), (std::vector{good, home}));

    // A list that did not read at all is never replaced by an empty one.
    writePreferences({{"nalvo.profiles", "{not json"}});
    make();
    EXPECT_TRUE(state->preferences().profiles.get().empty());
    state->profiles().setProfiles({});
    EXPECT_EQ(storedPreferences()["nalvo.profiles"], "{not json");
    EXPECT_EQ(storedPreferences()[std::string(MailProfile::unreadableStorageKey)], "{not json");
}

}  // namespace
}  // namespace nalvo::state
