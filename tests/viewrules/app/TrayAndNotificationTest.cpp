/*
 * Checks the tray menu's rows and texts, and the announcer that turns passes over the mail list
 * into notifications, sounds and badge counts. The menu is computed from a plain TrayFacts value.
 * The announcer keeps state between passes: it records the messages it has seen, stays silent on
 * the first pass and for an account's first completed sync, and later announces unread mail it has
 * no record of. The order of the post calls in a test therefore decides the outcome. A recording
 * notifier stands in for the desktop, and a map for the stored settings.
 */
#include "viewrules/app/NewMailAnnouncer.h"
#include "viewrules/app/TrayMenu.h"

#include <gtest/gtest.h>

#include <map>

namespace nalvo::app {
namespace {

// Flattens the top-level rows to text, with "--" for a separator, so that a whole menu can be
// compared at once. The children of a submenu are left out.
std::vector<std::string> titles(const std::vector<TrayRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.kind == TrayRowKind::separator ? "--" : row.title);
    return out;
}

// The number goes into the id, sender and subject alike, so a row's title and its target can be
// traced to the same message.
TrayMessage trayMessage(int i) {
    return {"id-" + std::to_string(i), "Sender " + std::to_string(i), "s@example.com", "Subject " + std::to_string(i)};
}

TEST(TrayMenu, RowsWithoutMailProfilesOrAccounts) {
    // Default facts mean no unread mail, no profiles, no accounts and no way to check for updates.
    const TrayFacts facts;
    EXPECT_EQ(titles(trayMenuRows(facts)),
              (std::vector<std::string>{"Open Nalvo", "--", "No unread mail", "--", "Compose", "Sync Now", "Settings…",
                                        "--", "Check for Updates…", "Quit Nalvo"}));
    const auto rows = trayMenuRows(facts);
    // Separators take an index too, which puts Compose at 4, Sync Now at 5, the update check at 8
    // and Quit at 9.
    EXPECT_FALSE(rows[4].enabled) << "Compose without accounts";
    EXPECT_FALSE(rows[5].enabled) << "Sync Now without accounts";
    EXPECT_FALSE(rows[8].enabled) << "no update check possible";
    EXPECT_TRUE(rows[9].enabled);
    EXPECT_EQ(rows[9].shortcut, "<Control>q");
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_TRUE(rows[i].shortcut.empty()) << "only Quit has a key";
    EXPECT_EQ(trayCountLabel(0), std::nullopt);
}

TEST(TrayMenu, AtMostSixMessageRowsUnderTheExactCount) {
    TrayFacts facts;
    facts.hasAccounts = true;
    facts.lastSyncedTime = "09:41";
    facts.canCheckForUpdates = true;
    // Seven messages are one more than the menu lists.
    for (int i = 0; i < 7; ++i) facts.unreadInbox.push_back(trayMessage(i));
    const auto rows = trayMenuRows(facts);
    EXPECT_EQ(rows[2].title, "Unread (7)");
    EXPECT_EQ(rows[2].kind, TrayRowKind::label);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[3 + i].title, "Sender " + std::to_string(i) + ": Subject " + std::to_string(i));
        EXPECT_EQ(rows[3 + i].action, "open-message");
        EXPECT_EQ(rows[3 + i].stringTarget, "id-" + std::to_string(i));
    }
    // Rows 3 to 8 hold messages 0 to 5. A separator at 9 shows that the seventh got no row,
    // although the title above still counts it.
    EXPECT_EQ(rows[9].kind, TrayRowKind::separator);
    EXPECT_EQ(titles(rows).back(), "Quit Nalvo");
    const auto all = titles(rows);
    EXPECT_NE(std::find(all.begin(), all.end(), "Synced 09:41"), all.end());
    EXPECT_EQ(trayCountLabel(7), "7");

    facts.isSyncing = true;
    // The row is found by its title because the message rows shift its index.
    for (const auto& row : trayMenuRows(facts)) {
        if (row.title == "Sync Now") {
            EXPECT_FALSE(row.enabled);
        }
    }
}

TEST(TrayMenu, CountLabelAndRowTitles) {
    EXPECT_EQ(trayCountLabel(1), "1");
    EXPECT_EQ(trayCountLabel(99), "99");
    EXPECT_EQ(trayCountLabel(100), "99+");
    EXPECT_EQ(trayCountLabel(250), "99+");

    // A missing sender name and an empty one both fall back to the address, and an empty subject
    // to a placeholder, so neither side of the colon is blank.
    EXPECT_EQ(unreadRowTitle({"x", std::nullopt, "ann@example.com", ""}), "ann@example.com: (No subject)");
    EXPECT_EQ(unreadRowTitle({"x", "", "ann@example.com", "Hi"}), "ann@example.com: Hi");

    // "Ann: " is 5 characters; the subject makes up the rest.
    const std::string whole = "Ann: " + std::string(51, 'a');  // 56 characters
    EXPECT_EQ(unreadRowTitle({"x", "Ann", "a@x", std::string(51, 'a')}), whole);
    // 56 characters is the longest title left whole. Here 5 + 52 = 57 is one too many, so the
    // subject is cut to 50 and the ellipsis brings the title back to 5 + 50 + 1 = 56.
    const auto cut = unreadRowTitle({"x", "Ann", "a@x", std::string(52, 'a')});  // 57
    EXPECT_EQ(cut, "Ann: " + std::string(50, 'a') + "…");
    // Characters, not bytes: accented letters and a flag (two code points) count once.
    std::string subject;
    // The flag sits at index 49, the last subject character that is kept. A cut by code points
    // would leave half of it, and a cut by bytes would come far too early, as each é takes two.
    for (int i = 0; i < 60; ++i) subject += i == 49 ? "🇫🇷" : "é";
    const auto graphemes = unreadRowTitle({"x", "Ann", "a@x", subject});
    std::string expected = "Ann: ";
    for (int i = 0; i < 50; ++i) expected += i == 49 ? "🇫🇷" : "é";
    EXPECT_EQ(graphemes, expected + "…");
}

TEST(TrayMenu, ProfileSubmenuOnlyWithProfiles) {
    TrayFacts facts;
    facts.profileNames = {"Work", "Home"};
    auto rows = trayMenuRows(facts);
    ASSERT_EQ(rows[4].kind, TrayRowKind::submenu);
    EXPECT_EQ(rows[4].title, "Profile: All Accounts");
    EXPECT_EQ(rows[5].kind, TrayRowKind::separator);
    ASSERT_EQ(rows[4].children.size(), 3u);
    EXPECT_TRUE(rows[4].children[0].toggledOn);
    EXPECT_EQ(rows[4].children[2].title, "Home");
    // Child 0 stands for all accounts, so a profile sits one place further than in profileNames:
    // Home has index 1 there but is child 2 with target 2. activeProfileIndex counts without that
    // extra entry, which is why 1 ticks child 2 below.
    EXPECT_EQ(rows[4].children[2].intTarget, 2);

    facts.activeProfileIndex = 1;
    rows = trayMenuRows(facts);
    EXPECT_EQ(rows[4].title, "Profile: Home");
    EXPECT_FALSE(rows[4].children[0].toggledOn);
    EXPECT_TRUE(rows[4].children[2].toggledOn);
}

// Records what the announcer asks of the desktop.
struct RecordingNotifier : MailNotifier {
    // A test sets this to false to play a desktop that doesn't permit notifications.
    bool authorized = true;
    std::vector<MailNotification> posted;
    // Every count in the order it was set, so back() is the badge as it stands now.
    std::vector<std::size_t> badges;
    std::vector<std::string> sounds;
    bool isAuthorized() override { return authorized; }
    void post(const MailNotification& n) override { posted.push_back(n); }
    void setBadgeCount(std::size_t count) override { badges.push_back(count); }
    void playSound(const std::string& name) override { sounds.push_back(name); }
};

// Members are initialised in the order they are declared, so notifier and stored have to stand
// before the announcer that is built from them. The settings lambda looks in the map when it is
// called, which lets a test change a setting between two passes.
struct AnnouncerFixture : ::testing::Test {
    RecordingNotifier notifier;
    std::map<std::string, nlohmann::json> stored;
    NewMailAnnouncer announcer{notifier, [this](const std::string& key) -> std::optional<nlohmann::json> {
                                   const auto found = stored.find(key);
                                   // A missing key gives nullopt instead of a JSON null, so "never
                                   // stored" can be told from a stored value.
                                   if (found == stored.end()) return std::nullopt;
                                   return found->second;
                               }};
    UUID account = UUID::random();

    // A pass in which the fixture's account has completed a sync.
    void post(const std::vector<model::MailMessage>& list) { announcer.postNewMailNotifications(list, {account}); }

    // Each call draws a new id, while the account and gmailMessageId repeat for the same number.
    // Tests that build message(1, ...) afresh for each pass rely on the announcer recognising it
    // by what repeats, not by the id. The message belongs to whatever account holds at the time of
    // the call.
    model::MailMessage message(int n, bool unread, std::optional<std::string> name = "Sender") {
        model::MailMessage m;
        m.id = UUID::random();
        m.accountId = account;
        m.gmailMessageId = "g" + std::to_string(n);
        m.subject = "Subject " + std::to_string(n);
        m.senderName = std::move(name);
        m.senderEmail = "s" + std::to_string(n) + "@example.com";
        m.snippet = "Snippet " + std::to_string(n);
        m.date = Instant::fromUnixMilliseconds(1'000'000 + n);
        m.isUnread = unread;
        return m;
    }
};

TEST_F(AnnouncerFixture, FirstPassIsSilentThenOneNewMessageIsAnnounced) {
    std::vector<model::MailMessage> list;
    for (int i = 0; i < 5; ++i) list.push_back(message(i, true));
    post(list);
    EXPECT_TRUE(notifier.posted.empty());
    EXPECT_TRUE(notifier.sounds.empty());
    // The badge counts the unread messages in the list, announced or not, so even the silent pass
    // sets it.
    EXPECT_EQ(notifier.badges.back(), 5u);

    // The empty sender name makes the address the notification's title.
    auto arrived = message(9, true, "");
    list.insert(list.begin(), arrived);
    post(list);
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0], (MailNotification{"s9@example.com", "Subject 9", "Snippet 9", arrived.id}));
    EXPECT_EQ(notifier.sounds, std::vector<std::string>{"MailReceived"});
    EXPECT_EQ(notifier.badges.back(), 6u);
}

TEST_F(AnnouncerFixture, SeveralNewMessagesMakeOneSummaryAndOneSound) {
    post({message(1, false)});
    // Message 1 was recorded by the first pass, which leaves 3 and 2 as new. The summary for
    // several messages carries no message id, as it stands for no single one.
    post({message(3, true), message(2, true), message(1, false)});
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0], (MailNotification{"New Mail", std::nullopt, "2 new unread messages", std::nullopt}));
    EXPECT_EQ(notifier.sounds.size(), 1u);
}

TEST_F(AnnouncerFixture, ReadThenUnreadIsNotAnnouncedButALeaverThatReturnsIs) {
    auto a = message(1, false);
    auto b = message(2, true);
    post({a, b});
    // Read messages are recorded too: a was noted in the first pass, so turning unread later
    // doesn't make it new.
    a.isUnread = true;  // marked unread again
    post({a, b});
    EXPECT_TRUE(notifier.posted.empty());
    // Each pass replaces the record with the list it was given. Leaving b out here forgets it, and
    // the next pass takes it for new mail.
    post({a});  // b left the list
    post({a, b});
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0].messageID, b.id);
    EXPECT_EQ(announcer.announcedMessageKeys().size(), 2u) << "replaced, never more keys than the list";
}

TEST_F(AnnouncerFixture, OutsideWorkingHoursAndTurnedOffRecordWithoutAnnouncing) {
    bool outside = true;
    // The lambda captures the variable by reference, so changing outside is enough to change the
    // answer in later passes.
    announcer.setOutsideWorkingHoursHook([&] { return outside; });
    post({message(1, true)});
    // The pass before this one would be silent anyway as the first. Message 2 is the one that the
    // hook keeps quiet.
    post({message(2, true), message(1, true)});
    EXPECT_TRUE(notifier.posted.empty());
    outside = false;
    post({message(2, true), message(1, true)});
    EXPECT_TRUE(notifier.posted.empty()) << "what arrived outside the hours stays unannounced";
    post({message(3, true), message(2, true), message(1, true)});
    EXPECT_EQ(notifier.posted.size(), 1u);

    stored["nalvo.mailNotificationsEnabled"] = false;
    post({message(4, true), message(3, true)});
    EXPECT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.badges.back(), 2u) << "the badge keeps working";
    // The snooze notification obeys the same setting as new mail.
    announcer.postBackFromSnoozeNotification(message(4, true));
    EXPECT_EQ(notifier.posted.size(), 1u);
    stored.erase("nalvo.mailNotificationsEnabled");
    post({message(4, true), message(3, true)});
    EXPECT_EQ(notifier.posted.size(), 1u) << "recorded while off, never announced";
}

TEST_F(AnnouncerFixture, SoundIsOffOnlyWhenStoredFalse) {
    const struct {
        std::optional<nlohmann::json> value;
        bool plays;
    } cases[] = {{std::nullopt, true}, {true, true}, {"no", true}, {0, true}, {false, false}};
    for (const auto& c : cases) {
        notifier.sounds.clear();
        if (c.value) {
            stored["nalvo.mailSoundEnabled"] = *c.value;
        } else {
            stored.erase("nalvo.mailSoundEnabled");
        }
        // Every round starts without a record: the empty pass is then the silent first one, and
        // message 1 counts as new in the pass after it.
        announcer.forget();
        post({});
        post({message(1, true)});
        EXPECT_EQ(notifier.sounds.size(), c.plays ? 1u : 0u) << (c.value ? c.value->dump() : "missing");
        EXPECT_EQ(notifier.posted.empty(), false);
        notifier.posted.clear();
    }
}

TEST_F(AnnouncerFixture, WithoutPermissionNothingIsPostedButTheBadgeFollows) {
    notifier.authorized = false;
    post({});
    post({message(1, true)});
    EXPECT_TRUE(notifier.posted.empty());
    EXPECT_TRUE(notifier.sounds.empty());
    // The empty list sets the badge as well, to 0, so an old count can't linger.
    EXPECT_EQ(notifier.badges, (std::vector<std::size_t>{0, 1}));
}

TEST_F(AnnouncerFixture, MailAnAccountsFirstCompletedSyncBringsIsRecordedNotAnnounced) {
    const UUID known = account;
    post({message(1, true)});

    // An account is added: the twenty unread messages its first sync brings were there before.
    const UUID added = account = UUID::random();
    std::vector<model::MailMessage> list;
    for (int i = 100; i < 120; ++i) list.push_back(message(i, true));
    // message() stamps the fixture's current account, so the member is switched back before the
    // known account's message is built.
    account = known;
    list.push_back(message(1, true));
    announcer.postNewMailNotifications(list, {known});  // while its first sync runs
    // The second argument names the accounts that have completed a sync. The added one appears in
    // it for the first time here, so its mail is just recorded, although the announcer's own first
    // pass is long over.
    announcer.postNewMailNotifications(list, {known, added});
    EXPECT_TRUE(notifier.posted.empty());
    EXPECT_TRUE(notifier.sounds.empty());
    // 20 messages of the added account and 1 of the known one.
    EXPECT_EQ(notifier.badges.back(), 21u);

    account = added;
    const auto later = message(200, true);
    list.insert(list.begin(), later);
    announcer.postNewMailNotifications(list, {known, added});
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0].messageID, later.id);
}

TEST_F(AnnouncerFixture, AnAccountEmptyAtItsFirstSyncAnnouncesItsFirstMail) {
    announcer.postNewMailNotifications({}, {});
    // This is the account's first completed sync, and it brings nothing. It still uses up the
    // account's silent pass, so the message in the next pass is news.
    announcer.postNewMailNotifications({}, {account});
    const auto first = message(1, true);
    announcer.postNewMailNotifications({first}, {account});
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0].messageID, first.id);
}

TEST_F(AnnouncerFixture, AFirstSyncThatFailedAndRecoversAnnouncesNothing) {
    announcer.postNewMailNotifications({}, {});
    // The failed sync kept some messages: passes before the recovery see them.
    std::vector<model::MailMessage> list;
    for (int i = 0; i < 4; ++i) list.push_back(message(i, true));
    announcer.postNewMailNotifications(list, {});
    for (int i = 4; i < 20; ++i) list.insert(list.begin(), message(i, true));
    // Had the earlier pass with four messages counted as the account's first sync, the sixteen
    // added since would be announced now. The silent pass is tied to the account appearing among
    // the synced ones, not to its mail being seen.
    announcer.postNewMailNotifications(list, {account});
    EXPECT_TRUE(notifier.posted.empty());
    EXPECT_TRUE(notifier.sounds.empty());

    // Mail after the recovery is news.
    auto next = message(20, true);
    list.insert(list.begin(), next);
    announcer.postNewMailNotifications(list, {account});
    EXPECT_EQ(notifier.posted.size(), 1u);
}

TEST_F(AnnouncerFixture, ForgettingMakesTheNextPassRecordOnly) {
    post({message(1, true)});
    announcer.forget();
    // Message 2 is new, but without a record the pass counts as a first one again.
    post({message(2, true), message(1, true)});
    EXPECT_TRUE(notifier.posted.empty());
}

TEST_F(AnnouncerFixture, BackFromSnoozeNamesSubjectAndSender) {
    const auto m = message(5, true, std::nullopt);
    // Without a sender name the address becomes the body. This call is no pass over the list, so
    // it leaves the sound and the badge alone.
    announcer.postBackFromSnoozeNotification(m);
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0], (MailNotification{"Back from Snooze", "Subject 5", "s5@example.com", m.id}));
    EXPECT_TRUE(notifier.sounds.empty());
    EXPECT_TRUE(notifier.badges.empty());
}

TEST_F(AnnouncerFixture, ClicksBeforeTheHandlerWaitAndOnlyTheLastIsKept) {
    const auto first = UUID::random();
    const auto second = UUID::random();
    // No handler is set yet, so a valid id is kept in a single slot where a later one replaces it.
    // Text that is no UUID is dropped.
    announcer.routeClickedMessageID(first.text());
    announcer.routeClickedMessageID("not a uuid");
    announcer.routeClickedMessageID(second.text());
    std::vector<UUID> opened;
    // Setting the handler doesn't deliver the waiting id: it has to be fetched with
    // takePendingMessageID, which also empties the slot. That is why opened holds just the id
    // clicked afterwards.
    announcer.setOpenMessageHandler([&](const UUID& id) { opened.push_back(id); });
    EXPECT_EQ(announcer.takePendingMessageID(), second);
    EXPECT_EQ(announcer.takePendingMessageID(), std::nullopt);
    announcer.routeClickedMessageID(first.text());
    announcer.routeClickedMessageID("");
    EXPECT_EQ(opened, std::vector<UUID>{first});
}

TEST(BadgeLabel, CountsGiveTheLauncherText) {
    EXPECT_EQ(badgeLabel(0), std::nullopt);
    // A negative count gives no label, the same as zero.
    EXPECT_EQ(badgeLabel(-3), std::nullopt);
    EXPECT_EQ(badgeLabel(1), "1");
    EXPECT_EQ(badgeLabel(99), "99");
    EXPECT_EQ(badgeLabel(100), "99+");
    EXPECT_EQ(badgeLabel(250), "99+");
}

}  // namespace
}  // namespace nalvo::app
