/*
 * Checks the mail state rules as plain input and output: snooze times, mailbox labels and search,
 * palette filtering, link payloads and signature placement. Small builders make the inputs, and
 * most results are flattened to one string, so a single comparison covers content and order
 * together. Snooze tests convert wall time to an instant, call the rule, then convert back in the
 * same zone. The untrash test is the exception: it drives a real client over HTTP against an
 * in-process Gmail server, and reads the outcome from the server's mailbox and request log.
 */
#include "state/MailboxRules.h"
#include "state/MessageLinkPayloads.h"
#include "state/PaletteFiltering.h"
#include "state/SignaturePlacement.h"
#include "state/SnoozePresets.h"

#include "base/ManualScheduler.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/GmailAPIError.h"
#include "gmail/HTTPClient.h"
#include "support/StatefulGmailServer.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace nalvo::state {
namespace {

using model::MailMessage;
using model::MailboxSelection;

// ---- Snooze presets ----

// A moment given as local wall time in `zone`.
Instant localTime(const char* zone, int year, int month, int day, int hour, int minute) {
    // The identifier may be a zone name or a POSIX rule string, which lets the tests below invent
    // zones with unusual clock changes.
    GTimeZone* tz = g_time_zone_new_identifier(zone);
    GDateTime* date = g_date_time_new(tz, year, month, day, hour, minute, 0);
    // GLib returns whole seconds, so they are scaled by 1,000,000 to microseconds.
    const Instant instant = Instant::fromUnixMicroseconds(g_date_time_to_unix(date) * 1000000);
    g_date_time_unref(date);
    g_time_zone_unref(tz);
    return instant;
}

// Renders presets as "Title Www DD HH:MM" joined by ", ", in list order. Year, month and UTC
// offset are not shown, so two instants with the same wall time look alike; tests that care about
// this compare the moment itself.
std::string describe(const std::vector<SnoozePreset>& presets, const char* zone) {
    GTimeZone* tz = g_time_zone_new_identifier(zone);
    std::string text;
    for (const SnoozePreset& preset : presets) {
        GDateTime* utc = g_date_time_new_from_unix_utc(preset.moment.unixMicroseconds() / 1000000);
        GDateTime* local = g_date_time_to_timezone(utc, tz);
        // The weekday name follows the process locale, and the expected strings need the English
        // short names. The result is owned by the caller, hence the g_free below.
        char* formatted = g_date_time_format(local, "%a %d %H:%M");
        if (!text.empty()) text += ", ";
        text += preset.title + " " + formatted;
        g_free(formatted);
        g_date_time_unref(local);
        g_date_time_unref(utc);
    }
    g_time_zone_unref(tz);
    return text;
}

// Runs one table of local London times through snoozePresets. Later Today is three hours ahead and
// drops out once that reaches midnight: 20:59 gives 23:59, while 21:00 gives nothing. Tonight is
// 20:00 and needs more than 30 minutes of lead: 19:29 leaves 31 and keeps it, 19:30 leaves exactly
// 30 and loses it.
TEST(SnoozePresets, FollowTheWeekdayAndHour) {
    struct Case {
        const char* name;
        int day;  // of March 2024; the 4th is a Monday
        int hour;
        int minute;
        std::string expected;
    };
    // The expected lists are in time order, not a fixed title order. At 18:00 Tonight (20:00)
    // comes before Later Today (21:00), while at 09:00 Later Today (12:00) comes first.
    const Case cases[] = {
        {"Monday 09:00", 4, 9, 0,
         "Later Today Mon 04 12:00, Tonight Mon 04 20:00, Tomorrow Tue 05 08:00, This Weekend Sat 09 08:00, "
         "Next Week Mon 11 08:00"},
        {"Tuesday 18:00: Tonight before Later Today", 5, 18, 0,
         "Tonight Tue 05 20:00, Later Today Tue 05 21:00, Tomorrow Wed 06 08:00, This Weekend Sat 09 08:00, "
         "Next Week Mon 11 08:00"},
        {"Wednesday 19:29", 6, 19, 29,
         "Tonight Wed 06 20:00, Later Today Wed 06 22:29, Tomorrow Thu 07 08:00, This Weekend Sat 09 08:00, "
         "Next Week Mon 11 08:00"},
        {"Wednesday 19:30: 20:00 is only 30 minutes ahead", 6, 19, 30,
         "Later Today Wed 06 22:30, Tomorrow Thu 07 08:00, This Weekend Sat 09 08:00, Next Week Mon 11 08:00"},
        {"Thursday 20:59", 7, 20, 59,
         "Later Today Thu 07 23:59, Tomorrow Fri 08 08:00, This Weekend Sat 09 08:00, Next Week Mon 11 08:00"},
        {"Thursday 21:00: nothing more today", 7, 21, 0,
         "Tomorrow Fri 08 08:00, This Weekend Sat 09 08:00, Next Week Mon 11 08:00"},
        {"Friday: no weekend", 8, 10, 0,
         "Later Today Fri 08 13:00, Tonight Fri 08 20:00, Tomorrow Sat 09 08:00, Next Week Mon 11 08:00"},
        {"Saturday", 9, 10, 0,
         "Later Today Sat 09 13:00, Tonight Sat 09 20:00, Tomorrow Sun 10 08:00, Next Week Mon 11 08:00"},
        {"Sunday: Next Weekend, no Next Week", 10, 10, 0,
         "Later Today Sun 10 13:00, Tonight Sun 10 20:00, Tomorrow Mon 11 08:00, Next Weekend Sat 16 08:00"},
    };
    for (const Case& c : cases) {
        // Names the failing row, since the expectation below is the same line for each of them.
        SCOPED_TRACE(c.name);
        const auto presets = snoozePresets(localTime("Europe/London", 2024, 3, c.day, c.hour, c.minute), "Europe/London");
        EXPECT_EQ(describe(presets, "Europe/London"), c.expected);
    }
}

TEST(SnoozePresets, ClockChangesKeepWallTimesAndSkipGaps) {
    // Berlin moves its clocks forward on 31 March 2024; wall times stay 08:00.
    const auto spring = snoozePresets(localTime("Europe/Berlin", 2024, 3, 30, 10, 0), "Europe/Berlin");
    // 30 March 2024 is a Saturday, so there is no weekend preset, and Mon 01 is already 1 April.
    EXPECT_EQ(describe(spring, "Europe/Berlin"),
              "Later Today Sat 30 13:00, Tonight Sat 30 20:00, Tomorrow Sun 31 08:00, Next Week Mon 01 08:00");

    // A zone whose clocks jump from 08:00 to 09:00: Tomorrow takes the next existing time.
    const char* zone = "AAA-1BBB,M3.5.0/8,M10.5.0/9";
    // The rule string means UTC+1 in winter and UTC+2 in summer, changing on the last Sundays of
    // March and October. Starting at 22:00 leaves out Later Today and Tonight, so Tomorrow is the
    // first preset.
    const auto gap = snoozePresets(localTime(zone, 2024, 3, 30, 22, 0), zone);
    // Stops the test here on an empty list, because front() on an empty vector is undefined.
    ASSERT_FALSE(gap.empty());
    EXPECT_EQ(gap.front().title, "Tomorrow");
    EXPECT_EQ(describe({gap.front()}, zone), "Tomorrow Sun 31 09:00");
    // 09:00 just after the jump is at UTC+2, so the instant is 07:00 UTC.
    EXPECT_EQ(gap.front().moment, localTime("UTC", 2024, 3, 31, 7, 0));

    // In autumn 08:00 happens twice in this zone (09:00 back to 08:00): the first one.
    const auto fold = snoozePresets(localTime(zone, 2024, 10, 26, 22, 0), zone);
    ASSERT_FALSE(fold.empty());
    EXPECT_EQ(fold.front().title, "Tomorrow");
    // The first 08:00 is still at UTC+2, which is 06:00 UTC; the repeated one at UTC+1 would be
    // 07:00 UTC. The formatted text would be the same for both, so only the instant can tell them
    // apart.
    EXPECT_EQ(fold.front().moment, localTime("UTC", 2024, 10, 27, 6, 0));
}

// ---- Mailbox rules ----

MailMessage message(std::string gmailId, std::vector<std::string> labels, std::int64_t minute = 0,
                    UUID account = UUID::parse("00000000-0000-4000-8000-000000000001").value()) {
    // Builds a message with a thread of its own and, by default, one shared account. Tests that
    // need a common thread or a second account must set that themselves.
    MailMessage m;
    m.accountId = account;
    m.gmailMessageId = std::move(gmailId);
    // Reads the id from the member because the parameter has already been moved from.
    m.gmailThreadId = "t-" + m.gmailMessageId;
    m.labelIds = std::move(labels);
    // The minute is an offset from a fixed base, so a larger number means a newer message and
    // equal numbers mean equal dates.
    m.date = Instant::fromUnixMilliseconds(1'700'000'000'000 + minute * 60'000);
    return m;
}

TEST(MailboxRules, SystemLabelsOfMailboxes) {
    using Kind = MailboxSelection::Kind;
    const std::pair<Kind, std::optional<std::string>> cases[] = {
        {Kind::starred, "STARRED"}, {Kind::drafts, "DRAFT"},   {Kind::sent, "SENT"},
        {Kind::trash, "TRASH"},     {Kind::archive, "ARCHIVE"}, {Kind::important, "IMPORTANT"},
        {Kind::spam, "SPAM"},       {Kind::allInboxes, std::nullopt}, {Kind::unread, std::nullopt},
        {Kind::snoozed, std::nullopt}};
    // Mailboxes that gather messages by something other than one system label give nullopt, as do
    // the account and user label selections below.
    for (const auto& [kind, expected] : cases) EXPECT_EQ(gmailSystemLabelID(MailboxSelection(kind)), expected);
    EXPECT_EQ(gmailSystemLabelID(MailboxSelection::account(UUID::random())), std::nullopt);
    EXPECT_EQ(gmailSystemLabelID(MailboxSelection::label(UUID::random(), "Label_1")), std::nullopt);
}

// A thread can carry several category labels, but gets one category. Social wins over promotions
// while it is enabled; with social left out of the enabled list, the same thread falls to
// promotions.
TEST(MailboxRules, InboxCategoryPrecedence) {
    const std::vector<InboxCategory> standard(allInboxCategories.begin(), allInboxCategories.end());
    const std::vector<InboxCategory> withoutSocial = {InboxCategory::primary, InboxCategory::promotions,
                                                      InboxCategory::updates};
    auto thread = [](std::vector<MailMessage> messages) {
        model::MailThread t;
        t.messages = std::move(messages);
        return t;
    };
    const auto both = thread({message("a", {"INBOX", "CATEGORY_PROMOTIONS", "CATEGORY_SOCIAL"})});
    EXPECT_EQ(inboxCategoryOfThread(both, standard), InboxCategory::social);
    EXPECT_EQ(inboxCategoryOfThread(both, withoutSocial), InboxCategory::promotions);
    // Only the inbox messages count when there are any.
    const auto mixed = thread({message("a", {"INBOX"}), message("b", {"CATEGORY_UPDATES"})});
    EXPECT_EQ(inboxCategoryOfThread(mixed, standard), InboxCategory::primary);
    // No message here has INBOX, so the labels of the whole thread count and the forums label
    // decides.
    const auto archived = thread({message("a", {}), message("b", {"CATEGORY_FORUMS"})});
    EXPECT_EQ(inboxCategoryOfThread(archived, standard), InboxCategory::forums);
    EXPECT_EQ(inboxCategoryOfThread(thread({}), standard), InboxCategory::primary);
    // With no category enabled the answer is still primary, never an empty result.
    EXPECT_EQ(inboxCategoryOfThread(both, {}), InboxCategory::primary);
}

// Returning to Sent takes a SENT label somewhere in the set plus a place to return from, such as
// INBOX or SPAM. The two may sit on different messages. A message that is merely in Sent has
// nowhere to return from, and an empty set gives false.
TEST(MailboxRules, SentReturnsAndMoveTexts) {
    EXPECT_TRUE(canReturnToSent({message("a", {"SENT", "INBOX"})}));
    EXPECT_FALSE(canReturnToSent({message("a", {"SENT"})}));
    EXPECT_FALSE(canReturnToSent({message("a", {"TRASH"})}));
    EXPECT_TRUE(canReturnToSent({message("a", {"SENT"}), message("b", {"SPAM"})}));
    EXPECT_FALSE(canReturnToSent({}));

    // The count appears only from two conversations up; zero and one share the short text.
    EXPECT_EQ(moveStatusMessage("Moved", 0, "Inbox"), "Moved to Inbox");
    EXPECT_EQ(moveStatusMessage("Moved", 1, "Inbox"), "Moved to Inbox");
    EXPECT_EQ(moveStatusMessage("Moved", 2, "Work"), "Moved 2 conversations to Work");
}

TEST(MailboxRules, GroupingKeepsInputOrderPerKey) {
    const UUID other = UUID::random();
    // The message of the other account sits between the two of the default account, so the check
    // shows that grouping keeps a before c even when they are not adjacent.
    const std::vector<MailMessage> messages = {message("a", {}), message("b", {}, 0, other), message("c", {})};
    const auto byAccount = groupMessagesByAccount(messages);
    ASSERT_EQ(byAccount.size(), 2u);
    const auto& first = byAccount.at(messages[0].accountId);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].gmailMessageId, "a");
    EXPECT_EQ(first[1].gmailMessageId, "c");

    MailMessage sameThread = message("d", {});
    // Puts d into the thread that the builder gave to a, whose id is "t-a".
    sameThread.gmailThreadId = "t-a";
    const auto byThread = groupMessagesByThreadKey({messages[0], messages[1], sameThread});
    // The key joins account and thread id, so equal thread ids in two accounts stay separate
    // groups.
    const std::string key = messages[0].accountId.text() + "|t-a";
    ASSERT_EQ(byThread.count(key), 1u);
    EXPECT_EQ(byThread.at(key).size(), 2u);
    EXPECT_EQ(byThread.at(key)[1].gmailMessageId, "d");
}

TEST(MailboxRules, SearchScopeKeepsTrashAndSpamOnlyWhenAsked) {
    const std::vector<MailMessage> messages = {message("inbox", {"INBOX"}), message("trash", {"TRASH"}),
                                               message("spam", {"SPAM"})};
    // Lists the surviving ids in order, each followed by a space, which is why the expected
    // strings end in one.
    auto ids = [&](std::string_view query) {
        std::string text;
        for (const auto& m : filterMessagesForSearchScope(messages, query)) text += m.gmailMessageId + " ";
        return text;
    };
    EXPECT_EQ(ids("invoice"), "inbox ");
    // Operators match without regard to case. The from: term does not narrow anything at this
    // step: the inbox message has no sender set and is still kept.
    EXPECT_EQ(ids("invoice IN:TRASH from:ann"), "inbox trash ");
    EXPECT_EQ(ids("label:spam"), "inbox spam ");
    EXPECT_EQ(ids("in:anywhere"), "inbox trash spam ");
}

// Merges cached and server hits, newest first. By minutes the order is server (20), both (10),
// local (5). The trashed message at 30 would lead, but the query does not ask for trash, so it is
// dropped from both lists.
TEST(MailboxRules, LocalAndServerResultsMerge) {
    MailMessage cached = message("both", {"INBOX"}, 10);
    cached.subject = "Invoice from the cache";
    MailMessage serverCopy = cached;
    serverCopy.subject = "Invoice as the server has it";
    MailMessage serverOnly = message("server", {"INBOX"}, 20);
    // The subject lacks the search word on purpose: a server hit is kept without being matched
    // again locally.
    serverOnly.subject = "Unrelated";
    MailMessage localOnly = message("local", {"INBOX"}, 5);
    localOnly.subject = "Invoice 7";
    MailMessage trashed = message("trashed", {"TRASH"}, 30);
    trashed.subject = "Invoice in the trash";

    const auto merged = localSearchResults("invoice", {cached, localOnly, trashed}, {serverCopy, serverOnly, trashed});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].gmailMessageId, "server");
    EXPECT_EQ(merged[1].gmailMessageId, "both");
    // When both sides hold the same message, the cached copy wins and it appears once.
    EXPECT_EQ(merged[1].subject, "Invoice from the cache");
    EXPECT_EQ(merged[2].gmailMessageId, "local");

    // The newest 200, equal dates in a repeatable order.
    std::vector<MailMessage> many;
    // Integer division gives pairs of equal dates: 250 messages span minutes 0 to 124. The cap of
    // 200 therefore leaves minutes 124 down to 25, and the last message made has the newest date.
    for (int i = 0; i < 250; ++i) many.push_back(message("m" + std::to_string(i), {"INBOX"}, i / 2));
    for (auto& m : many) m.subject = "invoice";
    const auto capped = localSearchResults("invoice", many, {});
    ASSERT_EQ(capped.size(), 200u);
    EXPECT_EQ(capped.front().date, many.back().date);
    EXPECT_EQ(capped, localSearchResults("invoice", many, {}));
}

TEST(MailboxRules, InboxAfterUntrash) {
    // Builds a trashed sent message. It belongs back in the inbox only if the sender is also among
    // its recipients, as with mail sent to oneself.
    auto sent = [](std::optional<std::string> recipients, std::string sender = "Me@Example.com") {
        MailMessage m = message("s", {"SENT", "TRASH"});
        m.senderEmail = std::move(sender);
        m.recipientsRaw = std::move(recipients);
        return m;
    };
    EXPECT_FALSE(restoresInboxAfterUntrash(message("d", {"DRAFT", "TRASH"})));
    EXPECT_TRUE(restoresInboxAfterUntrash(message("r", {"TRASH"})));
    // Both the sender and the recipient differ in letter case from each other, and still match.
    EXPECT_TRUE(restoresInboxAfterUntrash(sent("Ann <ann@example.com>, me@example.COM")));
    EXPECT_FALSE(restoresInboxAfterUntrash(sent("Ann <ann@example.com>")));
    EXPECT_FALSE(restoresInboxAfterUntrash(sent(std::nullopt)));
    // An empty sender must match no recipient, although an empty string is contained in any text.
    EXPECT_FALSE(restoresInboxAfterUntrash(sent("Ann <ann@example.com>", "")));
    // An address that merely contains the sender's is someone else.
    EXPECT_FALSE(restoresInboxAfterUntrash(sent("notme@example.com", "me@example.com")));
}

TEST(MailboxRules, UntrashSendsUntrashThenTheInboxLabel) {
    ManualScheduler scheduler;
    test::StatefulGmailServer server;
    auto http = std::make_shared<gmail::HTTPClient>();
    // The server is declared before the client, so it is destroyed after it and the base address
    // stays valid for the client's lifetime.
    const gmail::GmailAPIClient client(http, server.apiBaseURL());
    auto& mailbox = server.model();
    const std::string raw =
        "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Hi\r\n"
        "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <a@example.org>\r\n\r\nHello\r\n";
    const std::string received = mailbox.addMessage(raw, {.labelIds = {"INBOX"}});
    mailbox.trashMessage(received);

    // The local copy decides whether the inbox is restored: trashed and neither draft nor sent, so
    // the INBOX label is requested too.
    MailMessage local = message(received, {"TRASH"});
    runBlocking(scheduler, untrashMessageAndRestoreInbox(local, client, "test-access-token"), std::chrono::seconds(30));
    const auto labels = mailbox.labelIdsOf(received).value();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "INBOX"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "TRASH"), 0);
    const auto requests = server.requests();
    // Order matters as well as number: the message leaves the trash first, and only then gets its
    // inbox label.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].path.find("/untrash"), std::string::npos);
    EXPECT_NE(requests[1].path.find("/messages/batchModify"), std::string::npos);

    // A failing untrash sends nothing more.
    server.clearRequests();
    server.addFault({.method = "POST", .pathPrefix = "/messages/", .status = 500});
    EXPECT_THROW(runBlocking(scheduler, untrashMessageAndRestoreInbox(local, client, "test-access-token"),
                             std::chrono::seconds(30)),
                 gmail::GmailAPIError);
    // One request means that the label change was not sent after the error, and that the untrash
    // itself was not repeated.
    EXPECT_EQ(server.requests().size(), 1u);
}

// ---- Palette filtering ----

PaletteCommand command(std::string id, std::string title, std::optional<std::string> detail = {},
                       std::vector<std::string> keywords = {}) {
    PaletteCommand c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.detail = std::move(detail);
    c.keywords = std::move(keywords);
    return c;
}

std::string ids(const std::vector<PaletteCommand>& commands) {
    std::string text;
    for (const auto& c : commands) text += (text.empty() ? "" : " ") + c.id;
    return text;
}

// An empty query lists recent commands first, in the order of the recent list, then the others in
// their original order. A typed query ignores case, needs each of its words to match, and ranks
// matches at the start of a title word above those found elsewhere.
TEST(PaletteFiltering, RecentsFirstThenTitleMatches) {
    const std::vector<PaletteCommand> commands = {
        command("archive", "Archive"), command("compose", "New Message", "Compose", {"write"}),
        command("reply", "Reply All"), command("mark", "Mark as Read", std::nullopt, {"seen", "unread"}),
        command("settings", "Open Settings", "Preferences")};
    // The id "gone" names no command and is skipped without leaving a hole.
    EXPECT_EQ(ids(filterPaletteCommands(commands, "", {"mark", "gone", "archive"})), "mark archive compose reply settings");
    EXPECT_EQ(ids(filterPaletteCommands(commands, "  ", {})), "archive compose reply mark settings");
    // "re" starts "Read" (a second title word) and "Reply"; it is only inside "Preferences".
    EXPECT_EQ(ids(filterPaletteCommands(commands, "re", {})), "reply mark settings");
    EXPECT_EQ(ids(filterPaletteCommands(commands, "chive", {})), "archive");
    EXPECT_EQ(ids(filterPaletteCommands(commands, "WRITE", {})), "compose");
    EXPECT_EQ(ids(filterPaletteCommands(commands, "settings prefer", {})), "settings");
    // Words may match in different fields and in any order: "settings" is in the title, "prefer"
    // in the detail.
    EXPECT_EQ(ids(filterPaletteCommands(commands, "prefer settings", {})), "settings");
    // One word fits the mark command and the other fits compose, but no single command has both,
    // so nothing is found.
    EXPECT_EQ(ids(filterPaletteCommands(commands, "unread message", {})), "");
}

// ---- Link payloads ----

TEST(MessageLinkPayloads, EscapeHostileTextInEveryForm) {
    const auto plain = messageLinkPayloads("nalvo://message/%3Ca%40b%3E", "Q&A <draft> \"final\"");
    EXPECT_EQ(plain.html,
              "<a href=\"nalvo://message/%3Ca%40b%3E\">Q&amp;A &lt;draft&gt; &quot;final&quot;</a>");
    EXPECT_EQ(plain.plainText, "nalvo://message/%3Ca%40b%3E");
    ASSERT_TRUE(plain.rtf);
    EXPECT_NE(plain.rtf->find("HYPERLINK \"nalvo://message/%3Ca%40b%3E\""), std::string::npos);
    // RTF gives special meaning to backslash and braces only, so the ampersand, angle brackets and
    // quotes of the title stay as they are here.
    EXPECT_NE(plain.rtf->find("{\\fldrslt Q&A <draft> \"final\"}"), std::string::npos);

    // A hostile address cannot leave the attribute or the RTF field.
    const auto hostile = messageLinkPayloads("x:\"><script>{}\\", "Caf\xC3\xA9 {x} \xF0\x9F\x98\x80");
    EXPECT_EQ(hostile.html.find("<script>"), std::string::npos);
    EXPECT_EQ(hostile.html.substr(0, 25), "<a href=\"x:&quot;&gt;&lt;");
    ASSERT_TRUE(hostile.rtf);
    // A plain quote would end the quoted HYPERLINK address, so it is written as its code, 34, with
    // "?" as the fallback character.
    EXPECT_NE(hostile.rtf->find("HYPERLINK \"x:\\u34?><script>\\{\\}\\\\\""), std::string::npos);
    // RTF takes signed 16-bit units. U+00E9 is 233; U+1F600 becomes the surrogates 55357 and
    // 56832, and subtracting 65536 from each gives -10179 and -8704.
    EXPECT_NE(hostile.rtf->find("Caf\\u233? \\{x\\} \\u-10179?\\u-8704?"), std::string::npos);
    EXPECT_EQ(hostile.plainText, "x:\"><script>{}\\");

    const auto untitled = messageLinkPayloads("https://mail.google.com/mail/u/0/#all/abc", "");
    // Without a title the address itself becomes the link text, so the link is never invisible.
    EXPECT_EQ(untitled.html, "<a href=\"https://mail.google.com/mail/u/0/#all/abc\">"
                             "https://mail.google.com/mail/u/0/#all/abc</a>");
}

// ---- Signatures ----

TEST(SignaturePlacement, ChoosesTheGmailSignatureUnlessBlank) {
    model::MailAccount account;
    EXPECT_EQ(signatureHTMLForAccount(account), std::nullopt);
    account.gmailSignatureHTML = " \n\t ";
    account.localSignatureHTML = "\n<b>Local</b>\n";
    EXPECT_EQ(signatureHTMLForAccount(account), "<b>Local</b>");
    account.gmailSignatureHTML = "<i>Gmail</i> ";
    EXPECT_EQ(signatureHTMLForAccount(account), "<i>Gmail</i>");
    account = {};
    account.localSignatureHTML = "  ";
    EXPECT_EQ(signatureHTMLForAccount(account), std::nullopt);
}

TEST(SignaturePlacement, ReplacesAnUntouchedSignatureAndKeepsAnEditedOne) {
    // Each pair holds the plain form first and the HTML form second; both bodies of the draft are
    // kept in step with them.
    const SignatureTexts first{"\n\nAnn", "<br><br>Ann"};
    const SignatureTexts second{"\n\nAnn Smith", "<br><br>Ann <b>Smith</b>"};

    ComposeDraft draft;
    draft.bodyPlain = "Fish & <chips>\r\n\"tonight\"\nok";
    applySignatureToDraft(first, draft, std::nullopt);
    EXPECT_TRUE(draft.isRichBody);
    // The plain text is escaped and wrapped in a div below the signature. CRLF and a lone LF each
    // become one br, while the plain body keeps its original line ends.
    EXPECT_EQ(draft.bodyHTML, "<br><br>Ann<br><br><div>Fish &amp; &lt;chips&gt;<br>\"tonight\"<br>ok</div>");
    EXPECT_EQ(draft.bodyPlain, "\n\nAnn\n\nFish & <chips>\r\n\"tonight\"\nok");
    // The draft remembers the signature with its two trailing breaks, the exact text a later call
    // has to find before it may replace it.
    EXPECT_EQ(draft.prefilledSignatureHTML, "<br><br>Ann<br><br>");

    // The account changed: the untouched signature is swapped, the rest kept.
    ComposeDraft swapped = draft;
    applySignatureToDraft(second, swapped, draft.prefilledSignatureHTML);
    EXPECT_EQ(swapped.bodyHTML,
              "<br><br>Ann <b>Smith</b><br><br><div>Fish &amp; &lt;chips&gt;<br>\"tonight\"<br>ok</div>");
    EXPECT_EQ(swapped.prefilledSignatureHTML, "<br><br>Ann <b>Smith</b><br><br>");
    // The 17 characters are two line feeds, "Ann Smith" (9), two more line feeds and "Fish" (4).
    EXPECT_EQ(swapped.bodyPlain.substr(0, 17), "\n\nAnn Smith\n\nFish");

    // Edited inside the signature: nothing is taken out and nothing doubled.
    ComposeDraft edited = draft;
    // Offset 8 skips the two br tags of four characters each, so the three letters of "Ann" become
    // "Anna" and the remembered signature no longer matches.
    edited.bodyHTML.replace(8, 3, "Anna");
    const std::string before = edited.bodyHTML;
    applySignatureToDraft(second, edited, draft.prefilledSignatureHTML);
    EXPECT_EQ(edited.bodyHTML, before);

    // No new signature: only the old one leaves.
    ComposeDraft removed = draft;
    applySignatureToDraft(std::nullopt, removed, draft.prefilledSignatureHTML);
    EXPECT_EQ(removed.bodyHTML, "<div>Fish &amp; &lt;chips&gt;<br>\"tonight\"<br>ok</div>");
    EXPECT_EQ(removed.prefilledSignatureHTML, std::nullopt);
    // The plain body must lose the signature too, not just the HTML one.
    EXPECT_EQ(removed.bodyPlain.find("Ann"), std::string::npos);

    // A previous signature means nothing to a plain draft.
    ComposeDraft plain;
    plain.bodyPlain = "<br><br>Ann<br><br>x";
    // The plain body happens to contain the same characters as the previous signature. They are
    // the user's text here, so they stay, and with no new signature the draft is not turned into a
    // rich one.
    applySignatureToDraft(std::nullopt, plain, std::string("<br><br>Ann<br><br>"));
    EXPECT_FALSE(plain.isRichBody);
    EXPECT_EQ(plain.bodyPlain, "<br><br>Ann<br><br>x");
}

}  // namespace
}  // namespace nalvo::state
