#include "ListViewFixture.h"
#include "model/DateDisplay.h"
#include "model/Snooze.h"
#include "model/StableMessageID.h"
#include "model/TextUtilities.h"
#include "state/CommandTable.h"
#include "viewrules/pickers/SnoozeTexts.h"
#include "viewrules/common/SymbolIcons.h"
#include "ui/list/InboxCategoryBar.h"
#include "support/PropertyWriter.h"

#include <iostream>
#include <gtkmm/icontheme.h>

#include <giomm/menumodel.h>
#include <gtkmm/button.h>
#include <gtkmm/settings.h>

#include <chrono>

using namespace nalvo;
using namespace nalvo::list;
using namespace nalvo::list::testing;
using nalvo::test::ui::waitUntil;

namespace {

// Rows and bars with every mark, written straight into the store.
class ListLooksTest : public ListViewFixture {
protected:
    model::MailMessage put(const model::MailAccount& account, const std::string& gmailID, const std::string& thread,
                           std::vector<std::string> labels, int minute, const std::string& sender,
                           const std::string& subject, bool unread = false, bool starred = false,
                           bool attachments = false) {
        model::MailMessage message;
        message.id = model::stableMessageID(account.id, gmailID);
        message.accountId = account.id;
        message.gmailMessageId = gmailID;
        message.gmailThreadId = thread;
        message.subject = subject;
        message.senderName = sender;
        message.senderEmail = model::lowercased(sender.substr(0, sender.find(' '))) + "@example.org";
        message.snippet = "A few words from " + sender + " about " + subject + ", and then some more words.";
        message.date = Instant::now() - std::chrono::minutes(minute);
        message.internalDate = message.date;
        message.isUnread = unread;
        message.isStarred = starred;
        message.hasAttachments = attachments;
        if (unread) labels.push_back("UNREAD");
        if (starred) labels.push_back("STARRED");
        message.labelIds = std::move(labels);
        message.lastFetchedAt = message.date;
        state->messageStore().upsertMessage(message);
        return message;
    }

    void labels(const model::MailAccount& account) {
        std::vector<model::MailLabel> list;
        for (const auto& [id, name, type] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"INBOX", "INBOX", "system"},
                 {"IMPORTANT", "IMPORTANT", "system"},
                 {"CATEGORY_SOCIAL", "CATEGORY_SOCIAL", "system"},
                 {"CATEGORY_PROMOTIONS", "CATEGORY_PROMOTIONS", "system"},
                 {"Label_1", "Work", "user"},
                 {"Label_2", "Travel", "user"}}) {
            model::MailLabel label;
            label.id = UUID::random();
            label.accountId = account.id;
            label.gmailLabelId = id;
            label.name = name;
            label.type = type;
            if (id == "Label_2") {  // a label with Gmail colours
                label.colorBackground = "#16a766";
                label.colorText = "#ffffff";
            }
            list.push_back(label);
        }
        state->messageStore().replaceLabels(list, account.id);
    }
};

TEST_F(ListLooksTest, RowsShowAvatarsChipsMarksAndTheSendCountdown) {
    const auto ada = addAccount("ada@example.com", "purple");
    const auto bob = addAccount("bob@example.com", "green");
    labels(ada);
    labels(bob);
    put(ada, "a1", "t1", {"INBOX", "Label_1"}, 5, "Grace Hopper", "Compiler notes", true, true, true);
    put(ada, "a0", "t1", {"INBOX"}, 50, "Alan Turing", "Compiler notes");
    const auto outgoing = put(bob, "b1", "t2", {"SENT", "INBOX"}, 8, "Bob Example", "Travel plans");
    put(bob, "b2", "t3", {"INBOX", "Label_2", "IMPORTANT"}, 60 * 30, "Edsger Dijkstra", "Shortest paths", false, false, true);
    put(ada, "a2", "t4", {"INBOX"}, 60 * 24 * 3, "Barbara Liskov", "", true);
    state->sidebar().loadLabels();
    state->mailboxList().reloadMailbox();
    state::PendingSend held;
    held.id = UUID::random();
    held.draft.gmailMessageId = outgoing.gmailMessageId;
    held.gmailDraftId = "draft-1";
    held.sendAt = Instant::now() + std::chrono::seconds(9);
    held.queuedAt = Instant::now();
    nalvo::state::PropertyWriter::set(state->compose().pendingSend, held);

    auto& list = show(460, 520);
    settle();
    ASSERT_EQ(list.itemCount(), 4u);
    const auto threads = state->mailboxList().visibleThreads();
    auto* first = list.rowForMessage(threads[0].messages.front().id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->participantsText(), "Alan Turing, Grace Hopper");
    EXPECT_TRUE(first->showsMark(ThreadRowView::Mark::star));
    EXPECT_TRUE(first->showsMark(ThreadRowView::Mark::attachment));
    // The read mark, the star and the paper clip, drawn once the list's first frame is out.
    EXPECT_TRUE(waitUntil([&] { return first->drawnIcons() == 3u; }));
    auto* important = list.rowForMessage(threads[2].messages.front().id);
    ASSERT_NE(important, nullptr);
    EXPECT_TRUE(important->showsMark(ThreadRowView::Mark::important));
    EXPECT_FALSE(first->showsMark(ThreadRowView::Mark::important));
    auto* sending = list.rowForMessage(threads[1].messages.front().id);
    ASSERT_NE(sending, nullptr);
    EXPECT_TRUE(sending->trailingText().starts_with("Sending in "));
    const auto before = sending->trailingText();
    ASSERT_TRUE(waitUntil([&] { return sending->trailingText() != before; }, std::chrono::seconds(3)));
    // What a screen reader hears follows the countdown; the pointer gets each mark's help.
    EXPECT_NE(sending->accessibleLabel().find(sending->trailingText()), std::string::npos);
    EXPECT_EQ(first->accessibleLabel().find("Alan Turing, Grace Hopper. 2 messages. Unread. Compiler notes. Starred"), 0u);
    const auto helpAt = [](ThreadRowView& row, const std::string& text, double dx) {
        for (const auto& drawn : row.drawnTexts()) {
            if (drawn.text == text) return row.tooltipAt(drawn.x + dx, drawn.y + drawn.height / 2);
        }
        return std::optional<std::string>();
    };
    EXPECT_EQ(helpAt(*sending, sending->trailingText(), 4),
              "Waiting for Undo Send. Click to cancel the send and edit the message.");
    EXPECT_EQ(helpAt(*first, "Alan Turing, Grace Hopper", -10), "Unread");  // the mark left of the names
    EXPECT_EQ(helpAt(*sending, "Bob Example", -10), "Read");
    EXPECT_EQ(helpAt(*first, "Alan Turing, Grace Hopper", 4), std::nullopt);
    // The count says what it counts: the conversation's messages in this mailbox (the
    // reading pane counts the whole conversation).
    EXPECT_EQ(helpAt(*first, "2", 2), "2 messages in " + state->mailboxList().mailboxTitle());
    // Chips in the label's own colours once they are shown; IMPORTANT is a chip too.
    nalvo::state::PropertyWriter::set(state->preferences().showLabelColors, true);
    const auto chipPixel = [&](ThreadRowView& row, const std::string& text) -> std::optional<GdkRGBA> {
        for (const auto& drawn : row.drawnTexts())
            if (drawn.text == text) return test::ui::pixelAt(row, static_cast<int>(drawn.x) - 3, static_cast<int>(drawn.y + drawn.height / 2));
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto pixel = chipPixel(*important, "Travel");
        return pixel && pixel->green > 0.5 && pixel->red < 0.3;
    }));
    EXPECT_TRUE(std::ranges::any_of(important->drawnTexts(), [](const auto& drawn) { return drawn.text == "IMPORTANT"; }));
    EXPECT_FALSE(screenshot(*window, "message-list-rows-marks-chips-countdown").empty());

    nalvo::state::PropertyWriter::set(state->compose().pendingSend, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !sending->trailingText().starts_with("Sending in "); }));
}

// Every label shown gets its chip, IMPORTANT too; chips that do not fit are cut off at
// the row's end, and the row keeps its height. The account's name sits on a capsule
// of its colour.
TEST_F(ListLooksTest, EveryLabelGetsAChipCutAtTheRowsEndAndTheBadgeSitsOnItsCapsule) {
    const auto ada = addAccount("ada@example.com", "purple");
    std::vector<model::MailLabel> list;
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"INBOX", "INBOX"}, {"IMPORTANT", "IMPORTANT"}, {"Label_1", "Work"}, {"Label_2", "Travel"}, {"Label_3", "Receipts"},
             {"Label_4", "Family"}, {"Label_5", "Projects/Nalvo"}}) {
        model::MailLabel label;
        label.id = UUID::random();
        label.accountId = ada.id;
        label.gmailLabelId = id;
        label.name = name;
        label.type = id.starts_with("Label_") ? "user" : "system";
        list.push_back(label);
    }
    state->messageStore().replaceLabels(list, ada.id);
    put(ada, "l1", "t1", {"INBOX", "Label_1", "Label_2", "Label_3", "Label_4", "Label_5", "IMPORTANT"}, 5,
        "Grace Hopper", "Five labels", true);
    put(ada, "l0", "t0", {"INBOX"}, 50, "Alan Turing", "None");
    state->sidebar().loadLabels();
    state->mailboxList().reloadMailbox();
    const std::vector<std::string> names{"Work", "Travel", "Receipts", "Family", "Nalvo", "IMPORTANT"};

    auto& view = show(900, 300);
    settle();
    ASSERT_EQ(view.itemCount(), 2u);
    auto* labelled = view.rowForMessage(rowID(0));
    auto* plain = view.rowForMessage(rowID(1));
    ASSERT_TRUE(labelled && plain);
    const auto chipsOf = [&](ThreadRowView& row) {
        std::vector<ThreadRowView::DrawnText> chips;
        for (const auto& drawn : row.drawnTexts())
            if (std::ranges::find(names, drawn.text) != names.end()) chips.push_back(drawn);
        return chips;
    };
    auto chips = chipsOf(*labelled);
    ASSERT_EQ(chips.size(), names.size());
    std::vector<std::string> shown;
    for (const auto& chip : chips) shown.push_back(chip.text);
    std::ranges::sort(shown);
    auto expected = names;
    std::ranges::sort(expected);
    EXPECT_EQ(shown, expected);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        EXPECT_FALSE(chips[i].clipped) << chips[i].text;
        EXPECT_NEAR(chips[i].y, chips[0].y, 0.5);  // one line
    }
    EXPECT_EQ(labelled->get_height(), plain->get_height());

    // The badge's capsule: the account colour at a fifth over the list's background.
    const auto drawn = labelled->drawnTexts();
    const auto badge = std::ranges::find_if(drawn, [](const auto& text) { return text.text == "ada"; });
    ASSERT_NE(badge, drawn.end());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        GdkRGBA account{};
        const int lineY = static_cast<int>(badge->y + badge->height / 2);
        ASSERT_TRUE(waitUntil([&] {
            auto* context = gtk_widget_get_style_context(GTK_WIDGET(labelled->gobj()));
            return adw_style_manager_get_dark(adw_style_manager_get_default()) == dark &&
                   gtk_style_context_lookup_color(context, "account_purple", &account);
        }));
        // The row alone: the capsule is the account colour at a fifth of its strength.
        const GdkRGBA expected{account.red, account.green, account.blue, 0.2f};
        std::optional<GdkRGBA> capsule;
        EXPECT_TRUE(waitUntil([&] {
            capsule = test::ui::pixelAt(*labelled, static_cast<int>(badge->x) - 3, lineY);
            return capsule && test::ui::sameColor(*capsule, expected, 0.05);
        })) << "capsule " << (capsule ? capsule->red : -1) << " " << (capsule ? capsule->green : -1) << " "
            << (capsule ? capsule->blue : -1) << " " << (capsule ? capsule->alpha : -1) << ", expected " << expected.red
            << " " << expected.green << " " << expected.blue;
        EXPECT_FALSE(screenshot(*window, std::string("message-list-row-five-labels-") + (dark ? "dark" : "light")).empty());
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);

    // Narrow: the chips run to the end of the row's text column, where the one there is
    // cut off and those after it are left out; the row keeps its height.
    window->set_default_size(360, 300);
    ASSERT_TRUE(waitUntil([&] { return labelled->get_width() > 0 && labelled->get_width() < 400; }));
    chips = chipsOf(*labelled);
    ASSERT_FALSE(chips.empty());
    EXPECT_LT(chips.size(), names.size());
    const double end = labelled->get_width() - ThreadRowStyle::paddingX;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // Each name, with its capsule's 6 px, ends inside the column unless cut off there.
        if (chips[i].clipped) EXPECT_EQ(i + 1, chips.size()) << "only the last chip is cut";
        else EXPECT_LE(chips[i].x + chips[i].width + 6, end + 0.5) << chips[i].text;
    }
    EXPECT_EQ(labelled->get_height(), plain->get_height());
    EXPECT_FALSE(screenshot(*window, "message-list-row-five-labels-narrow").empty());
}

// One, two and three senders stack their avatars inside the avatar column; the snippet
// wraps to a second line and is cut at its end, in rows all of one height.
TEST_F(ListLooksTest, RowsStackTheirSendersAndWrapTheSnippet) {
    const auto ada = addAccount("ada@example.com", "indigo");
    labels(ada);
    auto alone = put(ada, "o1", "t1", {"INBOX"}, 5, "Grace Hopper", "Alone");
    alone.snippet = "See you at noon.";
    state->messageStore().upsertMessage(alone);
    put(ada, "p1", "t2", {"INBOX"}, 20, "Alan Turing", "Pair");
    auto pair = put(ada, "p2", "t2", {"INBOX"}, 10, "Grace Hopper", "Pair");
    pair.snippet = "";  // the line stays empty
    state->messageStore().upsertMessage(pair);
    put(ada, "m1", "t3", {"INBOX"}, 60, "Barbara Liskov", "Many");
    put(ada, "m2", "t3", {"INBOX"}, 50, "Alan Turing", "Many");
    put(ada, "m3", "t3", {"INBOX"}, 40, "Edsger Dijkstra", "Many");
    auto newest = put(ada, "m4", "t3", {"INBOX"}, 30, "Grace Hopper", "Many", true);
    newest.snippet = "The meeting moves to Thursday because the room is taken; bring the notes from last week, the "
                     "draft of the report, the figures for the third quarter and anything else you think we "
                     "should talk about before the end of the month.";
    state->messageStore().upsertMessage(newest);
    state->mailboxList().reloadMailbox();

    auto& list = show(420, 460);
    settle();
    ASSERT_EQ(list.itemCount(), 3u);
    const auto threads = state->mailboxList().visibleThreads();
    struct Row {
        const char* subject;
        std::size_t avatars;
        int snippetLines;
        bool cut;
    };
    int rowHeight = 0;
    double lineHeight = 0;
    for (const auto& expected : {Row{"Alone", 1, 1, false}, Row{"Pair", 2, 0, false}, Row{"Many", 3, 2, true}}) {
        SCOPED_TRACE(expected.subject);
        const auto thread = std::find_if(threads.begin(), threads.end(),
                                         [&](const auto& t) { return t.messages.front().subject == expected.subject; });
        ASSERT_NE(thread, threads.end());
        auto* row = list.rowForMessage(thread->messages.front().id);
        ASSERT_NE(row, nullptr);
        if (rowHeight == 0) rowHeight = row->get_height();
        EXPECT_EQ(row->get_height(), rowHeight);  // the second line is kept free when unused

        const auto texts = row->drawnTexts();
        const auto names = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.x > 0 && t.y < 20; });
        ASSERT_NE(names, texts.end());
        const auto avatars = row->drawnAvatars();
        ASSERT_EQ(avatars.size(), expected.avatars);
        for (std::size_t i = 0; i < avatars.size(); ++i) {
            const auto& box = avatars[i];
            EXPECT_NEAR(box.size.width, expected.avatars == 1 ? 36 : 26, 0.01);
            // Inside the row and clear of the text column (the read mark starts it).
            EXPECT_GE(box.origin.x, 0);
            EXPECT_LE(box.origin.x + box.size.width, names->x - 12 - 6);
            if (i > 0) {
                EXPECT_GT(box.origin.x, avatars[i - 1].origin.x);
                EXPECT_LT(box.origin.x, avatars[i - 1].origin.x + avatars[i - 1].size.width);  // overlapping
            }
        }

        const auto snippet = std::find_if(texts.begin(), texts.end(), [&](const auto& t) {
            return t.text == thread->messages.front().snippet;
        });
        ASSERT_NE(snippet, texts.end());
        EXPECT_EQ(snippet->cut, expected.cut);
        EXPECT_LE(snippet->y + snippet->height, row->get_height());
        if (expected.snippetLines == 1) lineHeight = snippet->height;
        if (expected.snippetLines == 2) {
            EXPECT_GT(snippet->height, 1.9 * lineHeight);
        }
    }
    EXPECT_FALSE(screenshot(*window, "message-list-rows-stacked-avatars-two-line-snippet").empty());
}

// Row texts are shaped once and kept with their conversation; a narrower row, another
// font, the dark style or the other direction must still draw them fitted and in the
// font on show.
TEST_F(ListLooksTest, RowTextsFollowWidthFontStyleAndDirection) {
    const auto ada = addAccount("ada@example.com", "teal");
    labels(ada);
    put(ada, "w1", "t1", {"INBOX", "Label_1", "Label_2"}, 5, "Barbara Liskov", "A subject long enough to need cutting at the end of a narrow row",
        true, true, true);
    put(ada, "w2", "t2", {"INBOX"}, 9, "Alan Turing", "Short");
    state->sidebar().loadLabels();
    state->mailboxList().reloadMailbox();
    auto* settings = gtk_settings_get_default();
    gchar* fontBefore = nullptr;
    g_object_get(settings, "gtk-font-name", &fontBefore, nullptr);
    const std::string savedFont = fontBefore ? fontBefore : "";
    g_free(fontBefore);
    struct Restore {
        GtkSettings* settings;
        std::string font;
        ~Restore() {
            g_object_set(settings, "gtk-font-name", font.c_str(), nullptr);
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
        }
    } restore{settings, savedFont};

    auto& list = show(520, 420);
    settle();
    auto* row = list.rowForMessage(rowID(0));
    ASSERT_NE(row, nullptr);
    struct Seen {
        double participantsHeight = 0;
        double snippetWidth = 0;
        bool snippetCut = false;
    };
    // Every text inside the row's frame, none overlapping the next on its line.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        Seen seen;
        const auto texts = row->drawnTexts();
        EXPECT_EQ(texts.size(), 7u);  // names, date, subject, snippet, account, two labels
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& text = texts[i];
            SCOPED_TRACE(text.text);
            EXPECT_GE(text.x, 0);
            EXPECT_LE(text.x + text.width, row->get_width() - 8.0);
            EXPECT_LE(text.y + text.height, row->get_height());
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const auto& other = texts[j];
                const bool sameLine = other.y < text.y + text.height && text.y < other.y + other.height;
                if (sameLine && other.x > text.x) {
                    EXPECT_LE(text.x + text.width, other.x) << other.text;
                }
            }
            if (text.text == "Barbara Liskov") seen.participantsHeight = text.height;
            if (text.text.starts_with("A few words")) {
                seen.snippetWidth = text.width;
                seen.snippetCut = text.cut;
            }
        }
        return seen;
    };
    const auto wide = check("wide");
    EXPECT_GT(wide.participantsHeight, 0);
    const int heightBefore = row->get_height();

    window->set_default_size(300, 420);
    ASSERT_TRUE(waitUntil([&] { return window->get_width() <= 300; }));
    settle();
    const auto narrow = check("narrow");
    EXPECT_TRUE(narrow.snippetCut);
    EXPECT_LT(narrow.snippetWidth, wide.snippetWidth);

    const auto generation = row->drawnGeneration();
    g_object_set(settings, "gtk-font-name", "Sans 15", nullptr);
    ASSERT_TRUE(waitUntil([&] { return row->get_height() > heightBefore; }));
    settle();
    const auto larger = check("larger font");
    EXPECT_GT(larger.participantsHeight, wide.participantsHeight);
    EXPECT_NE(row->drawnGeneration(), generation);

    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
    settle();
    check("dark");
    EXPECT_FALSE(screenshot(*window, "message-list-rows-narrow-large-dark").empty());

    // Right to left the row is mirrored: the date comes first, the names last.
    row->set_direction(Gtk::TextDirection::RTL);
    check("right to left");
    const auto texts = row->drawnTexts();
    const auto at = [&](const std::string& text) {
        const auto found = std::find_if(texts.begin(), texts.end(), [&](const auto& drawn) { return drawn.text == text; });
        return found == texts.end() ? -1.0 : found->x;
    };
    EXPECT_GT(at(row->trailingText()), 0);
    EXPECT_LT(at(row->trailingText()), at("Barbara Liskov"));
    row->set_direction(Gtk::TextDirection::NONE);
}

TEST_F(ListLooksTest, SnoozedRowsShowTheirReturnWithItsHelp) {
    const auto ada = addAccount("ada@example.com");
    labels(ada);
    put(ada, "z1", "t1", {"Label_1"}, 30, "Grace Hopper", "Later");
    // Tomorrow at eight, local time.
    GDateTime* today = g_date_time_new_now_local();
    GDateTime* eight = g_date_time_new_local(g_date_time_get_year(today), g_date_time_get_month(today),
                                             g_date_time_get_day_of_month(today), 8, 0, 0);
    GDateTime* tomorrow = g_date_time_add_days(eight, 1);
    const auto wake = Instant::fromUnixMicroseconds(g_date_time_to_unix(tomorrow) * 1'000'000);
    gchar* weekday = g_date_time_format(tomorrow, "%A");
    const std::string weekdayName = weekday;
    g_free(weekday);
    for (auto* time : {today, eight, tomorrow}) g_date_time_unref(time);
    nalvo::state::PropertyWriter::set(state->actions().snoozes, {model::Snooze{ada.id, "t1", wake}});
    state->sidebar().loadLabels();
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::snoozed));
    state->mailboxList().reloadMailbox();
    auto& list = show(460, 240);
    settle();
    ASSERT_EQ(list.itemCount(), 1u);
    auto* row = list.rowForMessage(rowID(0));
    ASSERT_NE(row, nullptr);
    // The snooze's own words for the return, not the list's date.
    // In the desktop's clock format: "Tomorrow 08:00" or "Tomorrow 8:00 AM".
    EXPECT_EQ(row->trailingText(), nalvo::pickers::snoozeDateLabel(wake, Instant::now()));
    EXPECT_TRUE(row->trailingText().starts_with("Tomorrow ")) << row->trailingText();
    const auto texts = row->drawnTexts();
    const auto shown = std::find_if(texts.begin(), texts.end(), [&](const auto& text) { return text.text == row->trailingText(); });
    ASSERT_NE(shown, texts.end());
    // The clock left of the time belongs to the same help, which writes the date out.
    for (const double dx : {2.0, -8.0}) {
        const auto help = row->tooltipAt(shown->x + dx, shown->y + shown->height / 2);
        ASSERT_TRUE(help);
        EXPECT_EQ(*help, "Back in the Inbox " + model::DateDisplay::current().formatCompleteDate(wake));
        EXPECT_NE(help->find(weekdayName), std::string::npos) << *help;
    }
    EXPECT_FALSE(screenshot(*window, "message-list-snoozed-row").empty());
}

// A conversation that just arrived keeps its highlight for a moment, then fades out
// over a second, at once where the desktop asks for reduced motion.
TEST_F(ListLooksTest, ArrivalHighlightFadesOutUnlessMotionIsReduced) {
    const auto ada = addAccount("ada@example.com");
    labels(ada);
    put(ada, "n1", "t1", {"INBOX"}, 1, "Grace Hopper", "Just in");
    put(ada, "n0", "t0", {"INBOX"}, 30, "Alan Turing", "Earlier");
    state->mailboxList().reloadMailbox();
    auto& list = show(460, 240);
    settle();
    auto* row = list.rowForMessage(rowID(0));
    auto* other = list.rowForMessage(rowID(1));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(other, nullptr);
    const std::string arrived = state->mailboxList().visibleThreads().at(0).id;
    for (const bool motion : {true, false}) {
        SCOPED_TRACE(motion ? "animated" : "reduced motion");
        Gtk::Settings::get_default()->property_gtk_enable_animations() = motion;
        state->mailboxList().highlightNewArrivals({arrived});
        ASSERT_TRUE(waitUntil([&] { return row->arrivalHighlight() == 1.0; }));
        EXPECT_EQ(other->arrivalHighlight(), 0.0);
        // The first look after the highlight ended: still partly there when fading.
        ASSERT_TRUE(waitUntil([&] { return row->arrivalHighlight() < 1.0; }, std::chrono::seconds(10)));
        if (motion) EXPECT_GT(row->arrivalHighlight(), 0.0);
        else EXPECT_EQ(row->arrivalHighlight(), 0.0);
        EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
        EXPECT_TRUE(waitUntil([&] { return row->arrivalHighlight() == 0.0; }, std::chrono::seconds(10)));
    }
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
}

// The read mark changes its symbol, and the star and the shield come and go, in motion:
// on a spring, in a short linear change where the desktop asks for reduced motion,
// and at once with its animations off.
TEST_F(ListLooksTest, MarksChangeInMotionAsTheDesktopAsks) {
    const auto ada = addAccount("ada@example.com", "teal");
    labels(ada);
    const auto flip = [&](bool on) {
        put(ada, "s1", "t1", on ? std::vector<std::string>{"INBOX", "IMPORTANT"} : std::vector<std::string>{"INBOX"}, 5,
            "Grace Hopper", "Stars", on, on);
        state->mailboxList().reloadMailbox();
    };
    flip(false);
    auto& list = show(460, 240);
    settle();
    auto* row = list.rowForMessage(rowID(0));
    ASSERT_NE(row, nullptr);
    using Curve = ThreadRowView::MarkAnimation::Curve;
    struct Case {
        const char* name;
        bool animations;
        bool reduced;
        ThreadRowView::MarkAnimation expected;
    };
    bool on = false;
    for (const auto& c : {Case{"spring", true, false, {Curve::spring, 0.32}},
                          Case{"reduced motion", true, true, {Curve::linear, 0.1}},
                          Case{"animations off", false, false, {Curve::none, 0}}}) {
        SCOPED_TRACE(c.name);
        Gtk::Settings::get_default()->property_gtk_enable_animations() = c.animations;
        // Turning animations off is itself a request for less motion.
        ASSERT_TRUE(waitUntil([&] { return state->mailboxList().reduceMotion.get() == !c.animations; }));
        if (c.reduced) nalvo::state::PropertyWriter::set(state->mailboxList().reduceMotion, true);
        on = !on;
        flip(on);
        list.refreshNow();
        ASSERT_EQ(row->showsMark(ThreadRowView::Mark::star), on);
        EXPECT_EQ(row->lastMarkAnimation(), c.expected);
        // Right after the change: the new state is about to come in, unless nothing moves.
        const double start = c.expected.curve == Curve::none ? 1.0 : 0.0;
        EXPECT_EQ(row->markLevel(ThreadRowView::Mark::unread), start);
        EXPECT_EQ(row->markLevel(ThreadRowView::Mark::star), on ? start : 1 - start);
        EXPECT_EQ(row->markLevel(ThreadRowView::Mark::important), on ? start : 1 - start);
        if (on && c.expected.curve == Curve::spring) {
            // Half-way in, the star is drawn smaller and fainter.
            ASSERT_TRUE(waitUntil([&] { return row->markLevel(ThreadRowView::Mark::star) > 0.3; }));
            EXPECT_FALSE(screenshot(*window, "message-list-star-coming-in").empty());
        }
        EXPECT_TRUE(waitUntil([&] {
            return row->markLevel(ThreadRowView::Mark::unread) == 1.0 &&
                   row->markLevel(ThreadRowView::Mark::star) == (on ? 1.0 : 0.0);
        }));
    }
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
}

TEST_F(ListLooksTest, CategoryBarShowsTitlesWhenWideAndSymbolsWhenNarrow) {
    const auto ada = addAccount("ada@example.com");
    labels(ada);
    put(ada, "s1", "t1", {"INBOX", "CATEGORY_SOCIAL"}, 5, "Grace Hopper", "Party", true);
    put(ada, "p1", "t2", {"INBOX", "CATEGORY_PROMOTIONS"}, 6, "Shop Team", "Sale", true);
    put(ada, "p2", "t3", {"INBOX", "CATEGORY_PROMOTIONS"}, 7, "Shop Team", "Another sale", true);
    put(ada, "m1", "t4", {"INBOX"}, 8, "Alan Turing", "Lunch");
    nalvo::state::PropertyWriter::set(state->preferences().showInboxCategories, true);
    nalvo::state::PropertyWriter::set(state->preferences().showInboxCategoryCounts, true);
    state->mailboxList().selectMailbox(model::MailboxSelection::account(ada.id));
    state->mailboxList().reloadMailbox();

    auto& list = show(760, 420);
    settle();
    ASSERT_NE(list.categoryBar(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return list.categoryBar()->showsTitles(); }));
    auto* promotions = dynamic_cast<Gtk::Button*>(test::ui::findByName(list, "category-promotions"));
    ASSERT_NE(promotions, nullptr);
    EXPECT_EQ(promotions->get_tooltip_text(), "Promotions, 2 unread");
    EXPECT_EQ(dynamic_cast<Gtk::Button*>(test::ui::findByName(list, "category-primary"))->get_tooltip_text(), "Primary");
    EXPECT_FALSE(screenshot(*window, "message-list-categories-wide").empty());

    g_signal_emit_by_name(promotions->gobj(), "clicked");
    ASSERT_TRUE(waitUntil([&] { return list.itemCount() == 2u; }));
    EXPECT_EQ(state->mailboxList().selectedInboxCategory(), state::InboxCategory::promotions);

    window->set_default_size(300, 420);
    ASSERT_TRUE(waitUntil([&] { return window->get_width() <= 300 && !list.categoryBar()->showsTitles(); }));
    EXPECT_FALSE(screenshot(*window, "message-list-categories-narrow").empty());
}

TEST_F(ListLooksTest, RowMenuOffersTheRowsCommandsAndRunsThem) {
    const auto ada = addAccount("ada@example.com");
    addInbox(3);
    syncNow();
    auto& list = show();
    settle();
    const auto thread = state->mailboxList().visibleThreads().at(1);
    auto* row = list.rowForMessage(thread.messages.front().id);
    ASSERT_NE(row, nullptr);
    list.openMenuForRow(*row);
    auto model = list.rowMenu().get_menu_model();
    ASSERT_TRUE(model);
    std::vector<std::string> titles;
    for (int section = 0; section < model->get_n_items(); ++section) {
        auto items = model->get_item_link(section, Gio::MenuModel::Link::SECTION);
        for (int i = 0; items && i < items->get_n_items(); ++i) {
            gchar* label = nullptr;
            if (g_menu_model_get_item_attribute(items->gobj(), i, "label", "s", &label)) titles.emplace_back(label);
            g_free(label);
            // Each item names an enabled row action of a command of the table.
            gchar* action = nullptr;
            ASSERT_TRUE(g_menu_model_get_item_attribute(items->gobj(), i, "action", "s", &action));
            std::string name = action;
            g_free(action);
            ASSERT_TRUE(name.starts_with("row.")) << name;
            name.erase(0, 4);
            const auto id = state::commandWithAction(name);
            ASSERT_TRUE(id) << name;
            EXPECT_TRUE(state::commandEntry(*id).offeredOn(state::Surface::rowMenu)) << name;
            EXPECT_TRUE(list.rowActions()->get_action_enabled(name)) << name;
        }
    }
    EXPECT_EQ(titles.front(), "Reply");
    EXPECT_EQ(titles.back(), "Move to Trash");
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Mark as Unread"), titles.end());
    EXPECT_TRUE(list.rowActions()->get_action_enabled("reply"));  // the compose window opens it
    EXPECT_TRUE(list.rowActions()->get_action_enabled("toggle-read"));
    ASSERT_TRUE(waitUntil([&] { return list.rowMenu().get_mapped(); }));
    EXPECT_FALSE(screenshot(list.rowMenu(), "message-list-row-menu").empty());
    list.rowMenu().popdown();

    ASSERT_TRUE(test::ui::activateAction(list, "row.toggle-read"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto now = state->mailboxList().visibleThreads().at(1);
            return now.messages.front().isUnread;
        },
        std::chrono::seconds(10)));
    const auto requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
        return request.method == "POST" && request.path.find("odify") != std::string::npos;
    }));  // Gmail was told
    (void)ada;
}

// A row's menu opens where the pointer is, on a right click and on a long press (the
// primary button held still past the long-press time); the release that ends the long
// press leaves the menu open.
TEST_F(ListLooksTest, ARightClickOrALongPressOpensTheRowsMenu) {
    addAccount("ada@example.com");
    addInbox(3);
    syncNow();
    auto& list = show();
    settle();
    // Whether the open menu points into the row.
    const auto pointsInto = [&](ThreadRowView& row) {
        Gdk::Rectangle at;
        if (!list.rowMenu().get_mapped() || !list.rowMenu().get_pointing_to(at)) return false;
        double x = 0, y = 0;
        list.translate_coordinates(row, at.get_x(), at.get_y(), x, y);
        return x >= 0 && y >= 0 && x < row.get_width() && y < row.get_height();
    };
    for (const bool longPress : {true, false}) {
        SCOPED_TRACE(longPress ? "long press" : "right click");
        auto* row = list.rowForMessage(rowID(longPress ? 1 : 2));
        ASSERT_NE(row, nullptr);
        const double x = row->get_width() / 2.0, y = row->get_height() / 2.0;
        if (longPress) {
            ASSERT_TRUE(test::ui::pressWithPointer(*row, x, y));
            EXPECT_TRUE(waitUntil([&] { return list.rowMenu().get_mapped(); }));
            ASSERT_TRUE(test::ui::releasePointer());
        } else {
            ASSERT_TRUE(test::ui::clickWithPointer(*row, x, y, 3));
            // GTK 4.8 on X11 can hand the first click after a menu closed to that closed
            // menu (seen in about one run of three under load; the second click always
            // opens the menu). Counted, and given once more as a user would.
            if (!waitUntil([&] { return pointsInto(*row); }, std::chrono::seconds(3))) {
                std::cerr << "the first right click after a closed menu was lost; clicking again\n";
                ASSERT_TRUE(test::ui::clickWithPointer(*row, x, y, 3));
            }
        }
        ASSERT_TRUE(waitUntil([&] { return pointsInto(*row); }));
        test::ui::drainEvents();
        EXPECT_TRUE(pointsInto(*row));
        if (longPress) {
            EXPECT_FALSE(screenshot(*window, "message-list-row-menu-long-press").empty());
        }
        // Closed once it is open for the user: it has taken the keyboard. Then the
        // display has let its pointer go before the next click.
        ASSERT_TRUE(waitUntil([&] {
            return (list.rowMenu().get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) == Gtk::StateFlags::FOCUS_WITHIN;
        }));
        list.rowMenu().popdown();
        ASSERT_TRUE(waitUntil([&] { return !list.rowMenu().get_mapped(); }));
        GdkDisplay* display = window->get_display()->gobj();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        ASSERT_TRUE(waitUntil([&] { return !gdk_display_device_is_grabbed(display, pointer); }));
    }
}

// The row menu is long (Snooze on, all its groups): opened on the last row of a window
// low on the screen, it moves up to stay on the screen rather than run off its bottom
// with "Move to Trash".
TEST_F(ListLooksTest, ARowMenuOpenedLowOnTheScreenStaysOnIt) {
    addAccount("ada@example.com");
    addInbox(30);
    syncNow();
    nalvo::state::PropertyWriter::set(state->preferences().snoozeEnabled, true);
    // Its last row low in the middle of the screen: the menu fits neither under nor
    // over the pointer there.
    auto& list = show(420, 580);
    ASSERT_TRUE(test::ui::moveThroughServer(*window, 0, 0));
    settle();
    // The last row the list shows whole.
    ThreadRowView* last = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        last = nullptr;
        for (std::size_t i = 0; i < state->mailboxList().visibleThreads().size(); ++i) {
            auto* row = list.rowForMessage(rowID(i));
            double x = 0, y = 0;
            if (!row || !row->get_mapped() || !row->translate_coordinates(list.scroller(), 0, 0, x, y)) continue;
            if (y >= 0 && y + row->get_height() <= list.scroller().get_height()) last = row;
        }
        return last != nullptr;
    }));
    ASSERT_TRUE(test::ui::clickWithPointer(*last, last->get_width() / 2.0, last->get_height() / 2.0, 3));
    ASSERT_TRUE(waitUntil([&] { return list.rowMenu().get_mapped(); }));
    std::optional<test::ui::ScreenPlace> menu;
    // Placed again once the menu's size is settled.
    waitUntil([&] { return (menu = test::ui::screenPlace(list.rowMenu())) && menu->onMonitor(); },
              std::chrono::seconds(3));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->onMonitor()) << "menu at " << menu->shown.x << "," << menu->shown.y << " " << menu->shown.width
                                   << "x" << menu->shown.height << " on a monitor of " << menu->monitor.width << "x"
                                   << menu->monitor.height;
    // Every row in reach: none scrolled away inside a menu cut short.
    GtkWidget* trash = test::ui::findMenuRow(GTK_WIDGET(list.rowMenu().gobj()), "Move to Trash", true);
    ASSERT_NE(trash, nullptr);
    GtkWidget* scrolled = gtk_widget_get_ancestor(trash, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scrolled, nullptr);
    graphene_rect_t row{};
    ASSERT_TRUE(gtk_widget_compute_bounds(trash, scrolled, &row));
    EXPECT_GE(row.origin.y, 0);
    EXPECT_LE(row.origin.y + row.size.height, gtk_widget_get_height(scrolled) + 0.5);
    EXPECT_FALSE(screenshot(list.rowMenu(), "message-list-row-menu-low-on-screen").empty());
    list.rowMenu().popdown();
}

TEST_F(ListLooksTest, EveryIconTheListUsesResolves) {
    show();
    auto theme = Gtk::IconTheme::get_for_display(window->get_display());
    // Row marks, menus, swipes, bars and empty states.
    for (const char* symbol :
         {"envelope", "envelope.fill", "envelope.badge", "envelope.open", "star", "star.fill", "star.slash",
          "exclamationmark.shield", "exclamationmark.shield.fill", "paperclip", "clock", "clock.arrow.circlepath",
          "tray", "person.2", "tag", "info.circle", "bubble.left.and.bubble.right", "trash", "archivebox",
          "arrow.uturn.backward", "exclamationmark.octagon", "line.3.horizontal.decrease.circle",
          "line.3.horizontal.decrease.circle.fill", "checkmark.circle", "person.crop.circle.badge.plus",
          "magnifyingglass", "text.magnifyingglass", "doc.text", "paperplane", "folder", "arrow.right.arrow.left",
          "square.and.arrow.up", "link", "printer"}) {
        SCOPED_TRACE(symbol);
        const std::string icon = ui::symbolicIconName(symbol);
        ASSERT_FALSE(icon.empty());
        EXPECT_TRUE(theme->has_icon(icon) || theme->has_icon(ui::iconNameForSymbol(symbol)));
    }
}

}  // namespace
