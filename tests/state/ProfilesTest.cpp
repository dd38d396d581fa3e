/*
 * Checks how the active mail profile narrows what the mailbox shows, and when a moment falls
 * inside a profile's working hours. The fixture tests save profiles with setProfiles, pick one by
 * id with setActiveProfileID, then read the result back from the accounts, thread list, mailbox
 * selection and stored preferences of one shared AppState. Saving comes before choosing, because
 * an id that names no saved profile shows every account. A test that edits its local MailProfile
 * saves it again so that the state sees the edit. The working hours table needs no state and calls
 * contains directly.
 */
#include "support/ScopedEnv.h"

#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using testing::ChangeCounter;

class Profiles : public testing::MailboxStateFixture {
protected:
    // Sets only the addresses, since a profile is tied to accounts by address and not by account
    // id. The tests tell two such profiles apart by the id each gets on construction.
    MailProfile profileOf(std::vector<std::string> emails) {
        MailProfile profile;
        profile.accountEmails = std::move(emails);
        return profile;
    }

    // Returns the addresses as the accounts spell them, not as the profile does, so a comparison
    // also shows which spelling is kept.
    std::vector<std::string> visibleEmails() const {
        std::vector<std::string> emails;
        for (const auto& account : state->profiles().visibleAccounts()) emails.push_back(account.email);
        return emails;
    }
};

TEST_F(Profiles, AProfileNarrowsTheAccountsAndTheUnifiedMailboxes) {
    put(alice, "a1", "ta1", {"INBOX"}, 10, {.starred = true});
    put(bob, "b1", "tb1", {"INBOX"}, 20, {.starred = true});
    put(carol, "c1", "tc1", {"INBOX"}, 30, {.starred = true});
    // The starred mailbox spans accounts and is not limited to the unified inbox, so Carol's
    // thread can appear here.
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::starred));
    state->mailboxList().reloadMailbox();
    EXPECT_EQ(state->mailboxList().threads.get().size(), 3u);
    // No active profile gives nullopt, meaning no restriction. That differs from the empty vector
    // expected below, which lets no account through.
    EXPECT_EQ(state->profiles().profileAccountIDs(), std::nullopt);

    // Addresses compare ignoring case; unknown addresses match nothing.
    auto work = profileOf({"BOB@example.COM", "carol@EXAMPLE.com", "nobody@example.com"});
    state->profiles().setProfiles({work});
    state->profiles().setActiveProfileID(work.id);
    EXPECT_EQ(visibleEmails(), (std::vector<std::string>{"Bob@Example.com", "carol@example.com"}));
    EXPECT_EQ(state->profiles().profileAccountIDs(), (std::vector{bob.id, carol.id}));
    // The newest thread comes first: Carol's at 30, then Bob's at 20. Alice's at 10 is filtered
    // out. Nothing reloads by hand here, so choosing the profile must refresh the list itself.
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), (std::vector{key(carol, "tc1"), key(bob, "tb1")}));
    // All Inboxes also leaves out accounts outside the unified inbox.
    EXPECT_EQ(state->mailSync().unifiedInboxAccountIDs(), std::vector{bob.id});
    EXPECT_EQ(storedPreferences()["nalvo.activeProfile"], work.id.text());

    // A profile naming no account: nothing anywhere.
    auto empty = profileOf({});
    state->profiles().setProfiles({work, empty});
    state->profiles().setActiveProfileID(empty.id);
    EXPECT_TRUE(state->profiles().visibleAccounts().empty());
    EXPECT_EQ(state->profiles().profileAccountIDs(), std::vector<UUID>{});
    EXPECT_TRUE(state->mailboxList().threads.get().empty());
    for (auto kind : {Kind::allInboxes, Kind::unread, Kind::snoozed}) {
        PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(kind));
        state->mailboxList().reloadMailbox();
        EXPECT_TRUE(state->mailboxList().threads.get().empty());
    }

    // All Accounts again.
    state->profiles().setActiveProfileID(std::nullopt);
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 3u);
    EXPECT_FALSE(storedPreferences().contains("nalvo.activeProfile"));
}

TEST_F(Profiles, ChoosingTheActiveProfileAgainDoesNothing) {
    auto work = profileOf({"alice@example.com"});
    state->profiles().setProfiles({work});
    // Drains the work already queued, so that the counts below cover only what choosing a profile
    // schedules.
    scheduler.runPending();

    // "All Accounts" while none is active.
    ChangeCounter reloads(state->mailboxList().lastReloadedMailbox);
    state->profiles().setActiveProfileID(std::nullopt);
    EXPECT_EQ(scheduler.runPending(), 0u);
    EXPECT_EQ(reloads.changed, 0);

    state->profiles().setActiveProfileID(work.id);
    EXPECT_EQ(reloads.changed, 1);  // the first rebuild
    EXPECT_EQ(scheduler.runPending(), 2u);  // the rebuild's feed and the profile's own
    // With the file gone, its absence after the repeated call proves that nothing was written
    // again.
    std::filesystem::remove(folders.preferencesFile());
    state->profiles().setActiveProfileID(work.id);
    EXPECT_EQ(scheduler.runPending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folders.preferencesFile()));

    // A stored id that names no profile is applied again (and shows every account).
    auto gone = UUID::random();
    // Writes the id straight into the property, past setActiveProfileID, to get an active id with
    // no matching profile. An equal id alone must therefore not be enough to skip the work.
    PropertyWriter::set(state->preferences().activeProfileID, gone);
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 3u);
    state->profiles().setActiveProfileID(gone);
    EXPECT_EQ(scheduler.runPending(), 2u);
}

TEST_F(Profiles, ApplyingLeavesOnlyAMailboxOfAnAccountOutsideTheProfile) {
    auto aliceOnly = profileOf({"alice@example.com"});
    state->profiles().setProfiles({aliceOnly});

    state->mailboxList().selectMailbox(MailboxSelection::label(alice.id, "Label_7"));
    state->profiles().setActiveProfileID(aliceOnly.id);
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::label(alice.id, "Label_7"));

    // Going back to All Accounts first makes the next call a real change; choosing aliceOnly while
    // it is active would do nothing and leave Bob's mailbox selected.
    state->profiles().setActiveProfileID(std::nullopt);
    state->mailboxList().selectMailbox(MailboxSelection::account(bob.id));
    state->profiles().setActiveProfileID(aliceOnly.id);
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::allInboxes));
}

TEST_F(Profiles, SavingReconcilesTheActiveProfile) {
    auto work = profileOf({"alice@example.com"});
    auto home = profileOf({"bob@example.com"});
    state->profiles().setProfiles({work, home});
    state->profiles().setActiveProfileID(work.id);
    EXPECT_EQ(MailProfile::decodeList(storedPreferences()["nalvo.profiles"].get<std::string>()),
              (std::vector{work, home}));

    // Editing the active profile re-applies it at once.
    state->mailboxList().selectMailbox(MailboxSelection::account(alice.id));
    // The id stays the same, so the saved list still holds the active profile, now with other
    // accounts. Alice's selected mailbox falls outside it.
    work.accountEmails = {"bob@example.com"};
    state->profiles().setProfiles({work, home});
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::allInboxes));
    EXPECT_EQ(state->mailSync().unifiedInboxAccountIDs(), std::vector{bob.id});

    // Deleting it returns to every account.
    state->profiles().setProfiles({home});
    EXPECT_EQ(state->preferences().activeProfileID.get(), std::nullopt);
    EXPECT_FALSE(storedPreferences().contains("nalvo.activeProfile"));
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 3u);
}

TEST_F(Profiles, ApplyingResetsTheNewMailAnnouncements) {
    int resets = 0;
    // The hook is handed over at construction, so the state has to be rebuilt. The old AppState is
    // destroyed before the new one starts on the same directory, scheduler and preferences.
    auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL(), preferences);
    dependencies.hooks.resetNewMailAnnouncements = [&] { ++resets; };
    state.reset();
    state = std::make_unique<AppState>(std::move(dependencies));
    auto work = profileOf({});
    state->profiles().setProfiles({work});
    // Saving profiles while none is active applies nothing, so there is no reset.
    EXPECT_EQ(resets, 0);
    state->profiles().setActiveProfileID(work.id);
    EXPECT_EQ(resets, 1);
    state->profiles().setProfiles({work});  // saved unchanged: applied again
    EXPECT_EQ(resets, 2);
}

TEST(WorkingHours, ContainsTheWorkingPeriodOfTheWorkingDays) {
    MailProfile::WorkingHours day;  // Monday to Friday, 09:00 to 18:00
    MailProfile::WorkingHours night;
    // Weekdays count from 1 for Sunday to 7 for Saturday, and a day listed here is the one on
    // which the period starts.
    night.days = {2};  // Monday 22:00 to Tuesday 06:00
    night.start = 22 * 60;
    // An end before the start runs past midnight: 1320 to 360 minutes. Tuesday 05:59 is inside
    // because Monday is listed, while Monday 05:00 would belong to Sunday's period and is outside.
    night.end = 6 * 60;
    MailProfile::WorkingHours empty;
    // Equal start and end make an empty period, not a full day: even 10:00, minute 600 itself, is
    // outside.
    empty.start = empty.end = 600;
    MailProfile::WorkingHours sundayNight;
    // Sunday 01:00 must look back from weekday 1 to 7, so the step to the previous day has to wrap
    // around the week.
    sundayNight.days = {7};  // Saturday evening into Sunday
    sundayNight.start = 20 * 60;
    sundayNight.end = 2 * 60;

    struct Case {
        const MailProfile::WorkingHours* hours;
        std::optional<std::int64_t> weekday;
        std::int64_t hour, minute;
        bool inside;
    };
    // The start minute is inside and the end minute is not: 09:00 counts, 18:00 does not. Without
    // a weekday the answer is inside whatever the time, as with 03:00 for the day period.
    const Case cases[] = {
        {&day, 2, 9, 0, true},       {&day, 2, 8, 59, false},     {&day, 6, 17, 59, true},
        {&day, 6, 18, 0, false},     {&day, 1, 12, 0, false},     {&day, 7, 12, 0, false},
        {&day, std::nullopt, 3, 0, true},
        {&night, 2, 22, 0, true},    {&night, 2, 21, 59, false},  {&night, 3, 5, 59, true},
        {&night, 3, 6, 0, false},    {&night, 2, 5, 0, false},    {&night, 3, 23, 0, false},
        {&empty, 2, 10, 0, false},
        {&sundayNight, 1, 1, 0, true}, {&sundayNight, 7, 1, 0, false},
    };
    for (const auto& c : cases) {
        // Names the failing row; a missing weekday prints as 0, which no real weekday uses.
        SCOPED_TRACE(::testing::Message() << "weekday " << c.weekday.value_or(0) << " " << c.hour << ":" << c.minute);
        EXPECT_EQ(c.hours->contains(c.weekday, c.hour, c.minute), c.inside);
    }

    // 2026-01-05 is a Monday: 08:30 UTC is 09:30 in Berlin.
    const auto mondayMorning = Instant::fromUnixMilliseconds((1767571200LL + 8 * 3600 + 30 * 60) * 1000);
    EXPECT_FALSE(day.contains(mondayMorning, "UTC"));
    EXPECT_TRUE(day.contains(mondayMorning, "Europe/Berlin"));
}

TEST_F(Profiles, OutsideWorkingHoursOnlyWithEnabledHoursOfTheActiveProfile) {
    // isOutsideWorkingHours takes no time zone, so the process zone is pinned to keep the fake
    // clock's midnight at 00:00 local time.
    const test::ScopedEnv utc("TZ", "UTC");
    // The fake clock starts on Thursday 2026-01-01 at 00:00.
    auto work = profileOf({"alice@example.com"});
    state->profiles().setProfiles({work});
    EXPECT_FALSE(state->profiles().isOutsideWorkingHours());
    state->profiles().setActiveProfileID(work.id);
    EXPECT_FALSE(state->profiles().isOutsideWorkingHours());  // no hours

    // Default hours start disabled. Midnight lies outside 09:00 to 18:00, so the false below can
    // come only from the switch.
    work.workingHours = MailProfile::WorkingHours{};
    state->profiles().setProfiles({work});
    EXPECT_FALSE(state->profiles().isOutsideWorkingHours());  // switched off

    work.workingHours->isEnabled = true;
    state->profiles().setProfiles({work});
    EXPECT_TRUE(state->profiles().isOutsideWorkingHours());
    // Moves the clock to Thursday 10:00, inside the default period, and the answer changes without
    // saving or choosing the profile again.
    scheduler.clock().advance(std::chrono::hours(10));
    EXPECT_FALSE(state->profiles().isOutsideWorkingHours());
}

}  // namespace
}  // namespace nalvo::state
