/*
 * Checks the texts and small decisions behind the mail list: what a row shows and speaks, the
 * chips and avatars it carries, the message for an empty list, and the changes that turn one list
 * of ids into another. Row tests build a conversation with makeThread, fill in senders or labels,
 * and look at what makeRowContent returns. Conversations are stored newest first, which matters
 * wherever senders are expected oldest first. The times are fixed values, so no result depends on
 * the clock.
 */
#include "viewrules/list/ListSplices.h"
#include "ListCoreTestSupport.h"
#include "people/AvatarText.h"
#include "viewrules/list/ListTexts.h"
#include "viewrules/list/RowContent.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace nalvo;
using namespace nalvo::list;
using Kind = model::MailboxSelection::Kind;

namespace {

// Part of a second counts as a whole one, so 9200 ms left reads 10 s and 300 ms still reads 1 s. A
// time already past stays at 0 and never goes negative.
TEST(ListTextsTest, SendCountdown) {
    const auto now = Instant::fromUnixMilliseconds(1767225600000LL);
    using std::chrono::milliseconds;
    EXPECT_EQ(sendCountdownText(now + milliseconds(9200), now), "Sending in 10 s");
    EXPECT_EQ(sendCountdownText(now + milliseconds(1000), now), "Sending in 1 s");
    EXPECT_EQ(sendCountdownText(now + milliseconds(300), now), "Sending in 1 s");
    EXPECT_EQ(sendCountdownText(now, now), "Sending in 0 s");
    EXPECT_EQ(sendCountdownText(now - milliseconds(4000), now), "Sending in 0 s");  // already due
}

// The first flag beats the others, and the return time needs both the second and the third. Every
// other combination here falls back to the date. A single message gets no count, so numbers start
// at 2.
TEST(ListTextsTest, RowTrailingElement) {
    EXPECT_EQ(rowTrailing(true, true, true), RowTrailing::sendCountdown);  // a queued send wins
    EXPECT_EQ(rowTrailing(false, true, true), RowTrailing::snoozeReturn);
    EXPECT_EQ(rowTrailing(false, true, false), RowTrailing::date);
    EXPECT_EQ(rowTrailing(false, false, true), RowTrailing::date);  // snoozed, shown elsewhere
    EXPECT_EQ(messageCountText(1), std::nullopt);
    EXPECT_EQ(messageCountText(2), "2");
}

TEST(ListTextsTest, RowAvatarAndSpokenSentence) {
    auto single = list::testing::makeThread({{{"INBOX"}, true, true, true, 2}}, "Lunch");
    single.messages[0].senderName = "Grace Hopper";
    // The leading space and the capital are there on purpose: the colour has to match that of the
    // clean lower-case address, while the avatar keeps the address as it was given.
    single.messages[0].senderEmail = " Grace@Example.org";
    single.messages[0].snippet = "See you at noon";
    auto pair = list::testing::makeThread({{{"INBOX", "Label_1"}, false}, {{"INBOX"}, false}}, "");
    pair.messages[0].senderEmail = "alan@example.org";
    pair.messages[1].senderName = "Grace Hopper";
    pair.messages[1].senderEmail = "grace@example.org";
    pair.messages[0].snippet = "Fine";
    model::MailAccount account;
    account.email = "ada@example.com";
    model::MailLabel work;
    work.gmailLabelId = "Label_1";
    work.name = "Work";
    work.type = "user";
    // makeThread gives each conversation a random account id. The account and the label map must
    // carry the same one, or the label would belong to another account.
    account.id = pair.messages[0].accountId;
    const ui::LabelsByAccount labels = {{account.id, {work}}};

    const auto alone = makeRowContent(single, nullptr, nullptr);
    EXPECT_EQ(alone.avatars, (std::vector<RowContent::Avatar>{
                                {"GH", people::avatarColorName("grace@example.org"), " Grace@Example.org"}}));
    // Without an account nothing speaks of one; an empty subject says nothing.
    EXPECT_EQ(rowAccessibleLabel(alone, "11:40 AM"),
              "Grace Hopper. Unread. Lunch. Starred. Has attachments. See you at noon. 11:40 AM");
    // With an account the sentence also names it and its labels at the end. No display name is
    // set, so "ada" comes from the part of the address before the @. The count is spoken because
    // there are two messages, the missing subject is skipped, and INBOX is not read out.
    const auto both = makeRowContent(pair, &account, &labels);
    EXPECT_EQ(rowAccessibleLabel(both, "Sending in 3 s"),
              both.participants + ". 2 messages. Read. Fine. Sending in 3 s. ada. Work");
}

// A row's chips follow the reading pane's rules: leaf names, the labels' colours
// while they are shown, hidden and system labels left out, one chip for each.
TEST(ListTextsTest, RowChipsFollowTheLabelChipRules) {
    auto thread = list::testing::makeThread(
        {{{"INBOX", "IMPORTANT", "CATEGORY_SOCIAL", "Label_snooze", "Label_1", "Label_2", "Label_3", "Label_4"}, false}}, "");
    const UUID accountID = thread.messages[0].accountId;
    // Text colour is set only along with a background, so a label made without one has no colours
    // at all.
    const auto label = [](std::string id, std::string name, std::optional<std::string> background = std::nullopt) {
        model::MailLabel made;
        made.gmailLabelId = std::move(id);
        made.name = std::move(name);
        made.type = "user";
        made.colorBackground = background;
        if (background) made.colorText = "#ffffff";
        return made;
    };
    // This is an ordinary user label; only its visibility setting keeps it from becoming a chip.
    auto snooze = label("Label_snooze", "Nalvo/Snoozed");
    snooze.messageListVisibility = "hide";
    const ui::LabelsByAccount labels = {
        {accountID, {snooze, label("Label_1", "Work/Todo", "#fb4c2f"), label("Label_2", "Home"), label("Label_3", "Trips"),
                     label("Label_4", "Later")}}};
    const auto names = [](const RowContent& content) {
        std::vector<std::string> result;
        for (const auto& chip : content.chips) result.push_back(chip.name);
        return result;
    };
    const auto plain = makeRowContent(thread, nullptr, &labels, false);
    EXPECT_EQ(names(plain), (std::vector<std::string>{"IMPORTANT", "Todo", "Home", "Trips", "Later"}));
    EXPECT_EQ(plain.chips[0].background, std::nullopt);
    const auto coloured = makeRowContent(thread, nullptr, &labels, true);
    EXPECT_EQ(coloured.chips[0].background, std::nullopt);  // an id the account does not know
    // Ends the test if the colour is missing, since the next line dereferences it.
    ASSERT_TRUE(coloured.chips[1].background);
    // Colour channels run from 0 to 1: fb in the hex colour is 251, and 251 / 255 is about 0.984.
    EXPECT_NEAR((*coloured.chips[1].background)[0], 0xfb / 255.0, 1e-9);
    EXPECT_EQ(coloured.chips[2].background, std::nullopt);  // a label without colours
    // Without a label map there are no chips at all, not even the IMPORTANT one shown above.
    EXPECT_TRUE(makeRowContent(thread, nullptr, nullptr).chips.empty());
}

// The stack shows the first three distinct senders, oldest first, named as the
// participants are: the account's own messages by its sending name.
TEST(ListTextsTest, RowAvatarsAreTheFirstThreeSenders) {
    model::MailAccount account;
    account.email = "me@example.com";
    account.displayName = "Mia Ek";
    struct Sender {
        const char* email;
        std::optional<std::string> name;
    };
    struct Case {
        const char* name;
        std::vector<Sender> oldestFirst;
        std::vector<std::pair<std::string, std::string>> expected;  // initials, address for the colour
    };
    const Case cases[] = {
        {"one", {{"grace@example.org", "Grace Hopper"}}, {{"GH", "grace@example.org"}}},
        {"a sender twice, in other case",
         {{"grace@example.org", "Grace Hopper"}, {"alan@example.org", std::nullopt}, {"GRACE@example.org", "G"}},
         {{"GH", "grace@example.org"}, {"A", "alan@example.org"}}},
        {"the account's own name",
         {{"ME@example.com", "whoever"}, {"bob@example.org", "bob"}, {"zoe@example.org", ""}},
         {{"ME", "ME@example.com"}, {"B", "bob@example.org"}, {"Z", "zoe@example.org"}}},
        {"four senders, three shown",
         {{"a@x.org", "Ann Lee"}, {"b@x.org", "Bo"}, {"c@x.org", "Cy"}, {"d@x.org", "Di"}},
         {{"AL", "a@x.org"}, {"B", "b@x.org"}, {"C", "c@x.org"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default shapes all have the same date, so only the position in the vector makes one
        // message older than another.
        auto thread = list::testing::makeThread(std::vector<list::testing::MessageShape>(c.oldestFirst.size()));
        for (std::size_t i = 0; i < c.oldestFirst.size(); ++i) {
            // The table is written oldest first and is turned round here: with three senders,
            // entry 0 goes to message 2.
            auto& message = thread.messages[c.oldestFirst.size() - 1 - i];  // newest first
            message.senderEmail = c.oldestFirst[i].email;
            message.senderName = c.oldestFirst[i].name;
        }
        std::vector<RowContent::Avatar> expected;
        for (const auto& [initials, email] : c.expected) expected.push_back({initials, people::avatarColorName(email), email});
        EXPECT_EQ(makeRowContent(thread, &account, nullptr).avatars, expected);
    }

    // One sender fills the circle; more share the width in smaller, overlapping ones.
    struct Stack {
        std::size_t count;
        double diameter, step, width;
    };
    // For two or more, the diameter is 0.72 of the full 36, which is 25.92, and the step is 0.55
    // of that, 14.256. The width is one diameter plus a step for each further circle: 25.92 +
    // 14.256 = 40.176 for two, and 54.432 for three.
    for (const auto& c : {Stack{1, 36, 0, 36}, Stack{2, 25.92, 14.256, 40.176}, Stack{3, 25.92, 14.256, 54.432}}) {
        SCOPED_TRACE(c.count);
        const auto stack = avatarStack(c.count, 36);
        EXPECT_NEAR(stack.diameter, c.diameter, 1e-9);
        EXPECT_NEAR(stack.step, c.step, 1e-9);
        EXPECT_NEAR(stack.width, c.width, 1e-9);
    }
}

// Titles are joined in the order given, and with none the bare word "Filter" is left. A category
// without unread mail shows just its name instead of a zero.
TEST(ListTextsTest, FilterSummaryAndCategoryHelp) {
    EXPECT_EQ(filterSummaryText({}), "Filter");
    EXPECT_EQ(filterSummaryText({"Unread", "Has Attachments"}), "Filter: Unread, Has Attachments");
    EXPECT_EQ(filterSummaryText({"Unread", "Starred", "Has Attachments"}), "Filter: Unread, Starred, Has Attachments");
    EXPECT_EQ(categoryHelpText("Promotions", 3), "Promotions, 3 unread");
    EXPECT_EQ(categoryHelpText("Social", 0), "Social");
    EXPECT_EQ(categoryHelpText("Forums", 1), "Forums, 1 unread");
}

// The @ is allowed in a path and stays as it is. A letter outside ASCII is encoded byte by byte,
// so é becomes %C3%A9. Text that is not valid UTF-8 gives no address at all instead of a damaged
// one.
TEST(ListTextsTest, TrashWebAddress) {
    EXPECT_EQ(trashWebURL("ada@example.com"), "https://mail.google.com/mail/u/ada@example.com/#trash");
    // Characters outside the path set are percent-encoded as UTF-8.
    EXPECT_EQ(trashWebURL("a b?#%\"<>@ex.com"), "https://mail.google.com/mail/u/a%20b%3F%23%25%22%3C%3E@ex.com/#trash");
    EXPECT_EQ(trashWebURL("jos\u00E9@ex.com"), "https://mail.google.com/mail/u/jos%C3%A9@ex.com/#trash");
    EXPECT_EQ(trashWebURL("bad\xff@ex.com"), std::nullopt);
}

struct EmptyCase {
    const char* name;
    EmptyStateInputs inputs;
    EmptyStateContent expected;
};

// Leaves everything but the mailbox at its default, so a case states only what sets it apart.
EmptyStateInputs inputs(model::MailboxSelection mailbox) {
    EmptyStateInputs result;
    result.mailbox = std::move(mailbox);
    return result;
}

TEST(ListTextsTest, EmptyStates) {
    const auto account = UUID::random();
    const auto label = [&](const char* id) { return inputs(model::MailboxSelection::label(account, id)); };
    const std::string later = "Nothing here yet. Refresh to load it from Gmail.";
    const std::string inboxEmpty = "Your inbox is empty. New mail shows up here.";
    auto noAccounts = inputs(model::MailboxSelection(Kind::trash));
    noAccounts.hasAccounts = false;
    // Search is switched on as well, to show that having no accounts takes precedence over it.
    noAccounts.searching = true;
    noAccounts.searchQuery = "x";
    auto blankSearch = inputs(model::MailboxSelection(Kind::allInboxes));
    blankSearch.searching = true;
    blankSearch.searchQuery = "   ";
    // Each search case is a copy of the one before, so searching stays on. The query has spaces
    // and a line break around it, and the expected text quotes the bare word.
    auto remote = blankSearch;
    remote.searchQuery = "  invoice \n";
    remote.remoteSearchRunning = true;
    auto noResults = remote;
    noResults.remoteSearchRunning = false;
    auto filtered = inputs(model::MailboxSelection::account(account));
    filtered.activeFilterTitles = {"Unread", "Has Attachments"};
    auto social = inputs(model::MailboxSelection::account(account));
    social.nonPrimaryCategoryTitle = "Social";
    // A first sync that failed: no inbox may call itself empty.
    const auto unsynced = [&](EmptyStateInputs in) {
        // The inputs are taken by value, so the base case can be used again without the flag.
        in.notSyncedYet = true;
        return in;
    };
    const EmptyStateContent notSynced{"Not synced yet", "exclamationmark.triangle",
                                      "The mail could not be loaded from Gmail yet. It is tried again at the next sync.",
                                      EmptyStateAction::none};
    // The rows fix which reason wins when several apply. No accounts comes before search, and
    // search before a missing first sync. The missing sync in turn replaces the usual text for the
    // inboxes, the unread view and a category, but Trash keeps its own. Trash reads the same
    // whether it is reached as a unified mailbox or as an account's TRASH label, and views without
    // a text of their own share "No messages".
    const EmptyCase cases[] = {
        {"no accounts, even searching", noAccounts,
         {"No accounts", "person.crop.circle.badge.plus", "Add a Google account in Settings.",
          EmptyStateAction::openSettings}},
        {"blank query", blankSearch,
         {"Search mail", "magnifyingglass", "Type to search mail across all accounts.", EmptyStateAction::none}},
        {"remote search running", remote,
         {"No results", "text.magnifyingglass", "Searching Gmail for \u201Cinvoice\u201D\u2026",
          EmptyStateAction::none}},
        {"no results", noResults,
         {"No results", "text.magnifyingglass", "No results for \u201Cinvoice\u201D.", EmptyStateAction::none}},
        {"filters", filtered,
         {"No matching mail", "line.3.horizontal.decrease.circle",
          "Nothing on this computer matches Unread, Has Attachments in this mailbox.", EmptyStateAction::clearFilters}},
        {"social category", social, {"No social mail", "checkmark.circle", inboxEmpty, EmptyStateAction::none}},
        {"unread", inputs(model::MailboxSelection(Kind::unread)),
         {"No unread mail", "checkmark.circle", "Everything here has been read.", EmptyStateAction::none}},
        {"account inbox", inputs(model::MailboxSelection::account(account)),
         {"All caught up", "checkmark.circle", inboxEmpty, EmptyStateAction::none}},
        {"all inboxes", inputs(model::MailboxSelection(Kind::allInboxes)),
         {"All caught up", "checkmark.circle", inboxEmpty, EmptyStateAction::none}},
        {"all inboxes not synced", unsynced(inputs(model::MailboxSelection(Kind::allInboxes))), notSynced},
        {"unread not synced", unsynced(inputs(model::MailboxSelection(Kind::unread))), notSynced},
        {"social category not synced", unsynced(social), notSynced},
        {"search while not synced", unsynced(noResults),
         {"No results", "text.magnifyingglass", "No results for \u201Cinvoice\u201D.", EmptyStateAction::none}},
        {"trash while not synced", unsynced(inputs(model::MailboxSelection(Kind::trash))),
         {"No messages in Trash", "trash", later, EmptyStateAction::none}},
        {"snoozed", inputs(model::MailboxSelection(Kind::snoozed)),
         {"Nothing snoozed", "tray", later, EmptyStateAction::none}},
        {"unified trash", inputs(model::MailboxSelection(Kind::trash)),
         {"No messages in Trash", "trash", later, EmptyStateAction::none}},
        {"account trash", label("TRASH"), {"No messages in Trash", "trash", later, EmptyStateAction::none}},
        {"drafts", label("DRAFT"), {"No drafts", "doc.text", later, EmptyStateAction::none}},
        {"sent", inputs(model::MailboxSelection(Kind::sent)),
         {"No sent messages", "paperplane", later, EmptyStateAction::none}},
        {"starred", inputs(model::MailboxSelection(Kind::starred)),
         {"No starred messages", "star", later, EmptyStateAction::none}},
        {"important", inputs(model::MailboxSelection(Kind::important)),
         {"No messages", "tray", later, EmptyStateAction::none}},
        {"spam", inputs(model::MailboxSelection(Kind::spam)), {"No messages", "tray", later, EmptyStateAction::none}},
        {"archive", inputs(model::MailboxSelection(Kind::archive)),
         {"No messages", "tray", later, EmptyStateAction::none}},
        {"user label", label("Label_7"), {"No messages", "tray", later, EmptyStateAction::none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emptyStateContent(c.inputs), c.expected);
    }
    EXPECT_EQ(emptyStateActionTitle(EmptyStateAction::clearFilters), "Clear Filters");
    EXPECT_EQ(emptyStateActionTitle(EmptyStateAction::openSettings), "Open Settings");
}

// Applies the splices to `from` the way the list model does.
std::vector<std::string> apply(std::vector<std::string> from, const std::vector<std::string>& to) {
    // The splices are worked out once from the untouched list, before the loop starts to change
    // it. Each position then counts in the list as the earlier splices left it.
    for (const auto& splice : listSplices(from, to)) {
        // Old items go before new ones come in, because both use the same position; the other way
        // round the erase would hit the new items. For {1, 1, 1, 0} on a, b, c this removes b and
        // inserts nothing.
        from.erase(from.begin() + static_cast<long>(splice.position),
                   from.begin() + static_cast<long>(splice.position + splice.removed));
        // insertFrom is an index into the target list, so the new items are copied from there and
        // not from the list being changed.
        from.insert(from.begin() + static_cast<long>(splice.position), to.begin() + static_cast<long>(splice.insertFrom),
                    to.begin() + static_cast<long>(splice.insertFrom + splice.inserted));
    }
    return from;
}

TEST(ListSplicesTest, SmallestChanges) {
    using V = std::vector<std::string>;
    // New mail on top: one insertion at 0, nothing removed.
    EXPECT_EQ(listSplices({"a", "b", "c"}, {"x", "y", "a", "b", "c"}), (std::vector<ListSplice>{{0, 0, 0, 2}}));
    EXPECT_TRUE(listSplices({"a", "b"}, {"a", "b"}).empty());
    // Removing one item from the middle is a single splice that leaves its neighbours alone.
    EXPECT_EQ(listSplices({"a", "b", "c"}, {"a", "c"}), (std::vector<ListSplice>{{1, 1, 1, 0}}));
    const struct {
        V from, to;
        std::size_t maxRemoved;
    } cases[] = {
        {{}, {"a", "b"}, 0},
        {{"a", "b"}, {}, 2},
        {{"a", "b", "c", "d"}, {"d", "a", "b", "c"}, 1},  // one moved, three kept
        {{"a", "b", "c", "d", "e"}, {"b", "x", "d", "e", "a"}, 2},
        {{"a", "b", "c"}, {"c", "b", "a"}, 2},
        {{"a", "b"}, {"a", "a", "b"}, 0},  // a repeated id is inserted, never matched twice
    };
    // Two things must hold: applying the splices gives the target exactly, and no more items are
    // removed than needed. From a, b, c, d, e to b, x, d, e, a the items b, d and e can stay, so
    // only a and c go, and a comes back at the end. The limit is on the total, so how the changes
    // are divided into splices is left open.
    for (const auto& c : cases) {
        const auto splices = listSplices(c.from, c.to);
        EXPECT_EQ(apply(c.from, c.to), c.to);
        std::size_t removed = 0;
        for (const auto& splice : splices) removed += splice.removed;
        EXPECT_LE(removed, c.maxRemoved);
    }
}

}  // namespace
