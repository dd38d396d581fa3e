/*
 * Puts a MessageDetailView in a presented window, feeds it raw mail through a test server and
 * checks what the reader would see: placeholders, header, folded and open messages, address menu
 * and slow or failed fetches. A typical test adds messages, syncs the inbox, selects a stored
 * message, then pumps the main loop until the expected sections exist and their bodies have
 * loaded. Widgets are then found by name and clicked by emitting their signals. Two kinds of time
 * are in play: pump waits for real work such as requests and web loads, while scheduler.advance
 * moves the view's own delays by hand. Pointers to sections and child widgets may go stale when
 * the view rebuilds, so they are looked up again after a change.
 */
#include "ReadingFixture.h"

#include "people/AvatarText.h"

#include "ui/web/WebLayer.h"
#include "ui/reading/MessageDetailView.h"
#include "ui/reading/ThreadMessageSection.h"
#include "support/PropertyWriter.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace nalvo::ui {
namespace {

using namespace std::chrono_literals;
using test::ui::findByName;

std::string recipients(int count) {
    std::string list;
    // The std::string around "r" is needed, because the separator is a plain character pointer and
    // two of those cannot be added.
    for (int i = 1; i <= count; ++i) list += (i > 1 ? ", " : "") + std::string("r") + std::to_string(i) + "@example.com";
    return list;
}

// The number goes into both the sender and the Message-ID, so messages of one test need different
// numbers to stay distinct. The blank line after Content-Type ends the headers; whatever is passed
// as body follows it unchanged, so its own line breaks must be CRLF too.
std::string plainMessage(int n, const std::string& body, const std::string& to = "me@example.com") {
    return "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) + "@example.org>\r\nTo: " + to +
           "\r\nSubject: Plan\r\nMessage-ID: <m" + std::to_string(n) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// The HTML counterpart of plainMessage, with the same subject so that it fits the same
// conversation. The 1 by 1 remote image is the single entry the collapsed-layout test later waits
// for in blockedTrackers().
std::string htmlMessage(int n) {
    return "From: Html Sender <h@example.org>\r\nTo: me@example.com\r\nSubject: Plan\r\nMessage-ID: <m" +
           std::to_string(n) +
           "@example.org>\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<h2 style=\"color:#2a6\">Agenda</h2><p>First <b>point</b> and a <a href=\"https://example.com\">link</a>.</p>"
           "<img src=\"https://pixel.mailchimp.com/open.gif\" width=\"1\" height=\"1\">\r\n";
}

// Walks the tree depth first and returns one entry per widget with the given name, in child order.
// A button yields its first non-empty label text; another kind of widget yields its own name, so
// for those just the number of entries tells anything.
std::vector<std::string> texts(Gtk::Widget& root, const std::string& name) {
    std::vector<std::string> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (std::string(widget.get_name()) == name) {
            if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
                // Searches the button's descendants because its label may sit inside a box beside
                // an icon. An empty label does not end the search.
                std::function<std::string(Gtk::Widget&)> firstLabel = [&](Gtk::Widget& w) -> std::string {
                    if (auto* label = dynamic_cast<Gtk::Label*>(&w)) return label->get_text();
                    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
                        if (auto text = firstLabel(*c); !text.empty()) return text;
                    return "";
                };
                // A button without any text still adds an empty string, so the size of the result
                // stays the number of matches.
                found.push_back(firstLabel(*button));
            } else {
                found.push_back(widget.get_name());
            }
        }
        // The walk goes on below a match as well, so a widget of the same name nested in another
        // one counts too.
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(root);
    return found;
}

// A single primary click as the widget's click gesture sees it.
void clickPrimary(Gtk::Widget& widget) {
    // The list model is a new reference owned here, as is each item taken from it, hence the two
    // unrefs below.
    GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        // Emits just "released", with one press at (4, 4). A handler on "pressed" would not run,
        // and a gesture that listens to any button reports 0 here and is passed over.
        if (GTK_IS_GESTURE_CLICK(controller) && gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == 1)
            g_signal_emit_by_name(controller, "released", 1, 4.0, 4.0);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

// Fixture that keeps one detail view in the window and the server's message ids in the order they
// were added.
class ConversationView : public testing::ReadingFixture {
protected:
    // The base set-up has to come first, since state and window are used right after it.
    // Presenting the window maps the view, which the size, drawing and pointer checks depend on.
    void SetUp() override {
        ReadingFixture::SetUp();
        view = Gtk::make_managed<MessageDetailView>(state.get(), &testing::readingWebLayer());
        window->set_child(*view);
        window->present();
    }

    // A twelve-message conversation, oldest first: m5 unread and HTML, m12 (the newest)
    // a plain reply with a quote and eight recipients.
    void addConversation() {
        // Stays empty until the first message is in, and so doubles as the mark for "no
        // conversation yet".
        std::string thread;
        for (int n = 1; n <= 12; ++n) {
            std::string raw;
            if (n == 5)
                raw = htmlMessage(n);
            else if (n == 12)
                raw = plainMessage(n, "Sounds good, see you there.\r\n\r\nOn Mon, Ann wrote:\r\n> Shall we meet?\r\n> At ten?",
                                   recipients(8));
            else
                raw = plainMessage(n, "Note number " + std::to_string(n) + " with https://example.com/" + std::to_string(n));
            // Message n ends up at ids[n - 1], so m5 is ids[4] and m12 is ids[11]; the tests below
            // index by that rule.
            std::vector<std::string> labels{"INBOX"};
            if (n == 5) labels.push_back("UNREAD");
            ids.push_back(add(raw, labels, thread.empty() ? std::nullopt : std::optional(thread)));
            // The first message is added without a thread, and the id the server gave it is read
            // back here. Passing that id along with the other eleven puts all twelve in one
            // conversation.
            if (thread.empty()) thread = *server.model().threadIdOf(ids.front());
        }
        syncInbox();
    }

    // Finds an open message by its server id. Collapsed and folded messages have no section, so
    // the tests read null as "not open".
    ThreadMessageSection* section(const std::string& gmailId) {
        for (auto* s : view->sections())
            if (s->message().gmailMessageId == gmailId) return s;
        return nullptr;
    }

    // True for an empty list too, so waits pair it with a check on the number of sections; alone
    // it could pass before anything was shown.
    bool allLoaded() {
        for (auto* s : view->sections())
            if (!s->hasBodyLoaded()) return false;
        return true;
    }

    // Managed by GTK and held by the window, so it is not deleted here.
    MessageDetailView* view = nullptr;
    std::vector<std::string> ids;
};

TEST_F(ConversationView, PlaceholdersForNoneMissingAndSeveral) {
    auto* empty = findByName(*view, "reading-empty-state");
    ASSERT_NE(empty, nullptr);
    // Reads the first "title-4" label below the empty state. When the empty state is not drawable,
    // meaning hidden or unmapped, it returns a marker instead, so one comparison covers both which
    // page shows and what it says.
    const auto title = [&] {
        std::function<std::string(Gtk::Widget&)> find = [&](Gtk::Widget& widget) -> std::string {
            if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->has_css_class("title-4"))
                return label->get_text();
            for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
                if (auto text = find(*child); !text.empty()) return text;
            return "";
        };
        return empty->is_drawable() ? find(*empty) : std::string("(conversation)");
    };
    EXPECT_EQ(title(), "No message selected");
    view->setSelection(UUID::random(), 1);  // not found
    EXPECT_EQ(title(), "No message selected");
    addConversation();
    view->setSelection(stored(ids[0]).id, 3);  // several selected wins over a found message
    EXPECT_EQ(title(), "3 conversations selected");
    view->setSelection(stored(ids[0]).id, 1);
    EXPECT_EQ(title(), "(conversation)");
    // Going from a shown conversation back to no selection must bring the first placeholder back,
    // not leave the old messages up.
    view->setSelection(std::nullopt, 0);
    EXPECT_EQ(title(), "No message selected");
}

// Where `widget` sits in the view's coordinates.
graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& view) {
    graphene_rect_t bounds{};
    // An EXPECT, because gtest's ASSERT macros can only be used in functions returning void. If
    // the widgets share no ancestor the test fails here and the caller gets a zero rectangle.
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), view.gobj(), &bounds));
    return bounds;
}

TEST_F(ConversationView, TheHeaderShowsCountBadgesChipsAndTheListsAvatarColour) {
    // The labels must exist on the server, be synced and be loaded into the sidebar before the
    // messages are shown. The second has a path, of which the chip is expected to show the last
    // part, "Travel".
    const auto newsletters = server.model().addUserLabel("Newsletters");
    const auto travel = server.model().addUserLabel("Trips/Travel");
    run(state->syncService().syncLabels(account, "unused"));
    state->sidebar().loadLabels();
    std::string thread;
    for (int n = 1; n <= 3; ++n) {
        // A subject long enough to wrap onto a second line.
        std::string raw = plainMessage(n, "Note " + std::to_string(n));
        // 13 is the length of "Subject: Plan", so the whole header text is swapped and the line
        // break after it stays.
        raw.replace(raw.find("Subject: Plan"), 13,
                    "Subject: Plan for the quarterly review of the kitchen and bathroom renovation budget");
        ids.push_back(add(raw, {"INBOX", "IMPORTANT", newsletters, travel},
                          thread.empty() ? std::nullopt : std::optional(thread)));
        if (thread.empty()) thread = *server.model().threadIdOf(ids.front());
    }
    syncInbox();
    // A set width makes the wrapping of the long subject, and with it the title's height,
    // predictable.
    window->set_default_size(900, 500);
    view->setSelection(stored(ids[2]).id, 1);
    ASSERT_TRUE(pump([&] { return allLoaded() && view->sections().size() == 3; }));
    // A widget has height 0 until it is laid out, and the comparisons below would mean nothing
    // before that.
    ASSERT_TRUE(pump([&] {
        auto* subject = findByName(*view, "conversation-subject");
        return subject && subject->get_height() > 0;
    }));

    // The capsule keeps its own height beside the taller title.
    auto* count = dynamic_cast<Gtk::Label*>(findByName(*view, "conversation-count"));
    auto* subject = findByName(*view, "conversation-subject");
    ASSERT_TRUE(count && subject);
    EXPECT_EQ(count->get_text(), "3 messages in conversation");
    int minimum = 0, natural = 0, ignored = 0;
    // Asks for the natural height with no width limit (-1). A label stretched to fill the row
    // would be taller than this, as tall as the wrapped title.
    count->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    EXPECT_LE(count->get_height(), natural);
    EXPECT_LT(count->get_height(), subject->get_height());

    // The account badge and the chips share one line; importance is a chip of its own.
    auto* accountBadge = findByName(*view, "conversation-account");
    ASSERT_NE(accountBadge, nullptr);
    std::vector<std::string> chips;
    std::vector<float> chipTops;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (widget.has_css_class("nalvo-label-chip")) {
            chips.push_back(dynamic_cast<Gtk::Label*>(widget.get_first_child())->get_text());
            // Names and tops are gathered in step, but only the names get sorted afterwards. The
            // tops are therefore compared one by one with the badge and no longer matched to a
            // name.
            chipTops.push_back(boundsIn(widget, *view).origin.y);
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(*findByName(*view, "conversation-badges"));
    std::sort(chips.begin(), chips.end());
    EXPECT_EQ(chips, (std::vector<std::string>{"IMPORTANT", "Newsletters", "Travel"}));
    const auto badgeBounds = boundsIn(*accountBadge, *view);
    // On one line means that a chip starts above the badge's bottom edge and at most 4 units above
    // its top. For a badge at y 50 with height 20, tops from 46 up to just under 70 pass.
    for (const float top : chipTops) {
        EXPECT_LT(top, badgeBounds.origin.y + badgeBounds.size.height);
        EXPECT_GE(top + 4, badgeBounds.origin.y);
    }

    // The sender's avatar is tinted with the colour the list paints for the address.
    auto* section = view->sections().back();
    Gtk::Widget* avatar = nullptr;
    std::function<void(Gtk::Widget&)> findAvatar = [&](Gtk::Widget& widget) {
        if (!avatar && widget.get_name() == "sender-avatar") avatar = &widget;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) findAvatar(*child);
    };
    findAvatar(*section);
    ASSERT_NE(avatar, nullptr);
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        // The new scheme has to be painted before a pixel is read, or the check would see the
        // previous one.
        ASSERT_TRUE(test::ui::waitForFrames(*avatar));
        GdkRGBA color{}, background{};
        const auto name = "account_" + people::avatarColorName(section->message().senderEmail);
        auto* style = gtk_widget_get_style_context(avatar->gobj());
        ASSERT_TRUE(gtk_style_context_lookup_color(style, name.c_str(), &color));
        // Both colours come from the theme in force, so the expectation follows light and dark. A
        // background channel of 1.0 under a colour channel of 0.5 gives 0.8 + 0.1 = 0.9.
        ASSERT_TRUE(gtk_style_context_lookup_color(style, "view_bg_color", &background));
        // The view's background with the colour over it at 0.2.
        const GdkRGBA expected{background.red * 0.8f + color.red * 0.2f, background.green * 0.8f + color.green * 0.2f,
                               background.blue * 0.8f + color.blue * 0.2f, 1};
        // Near the top of the disc, above the initials.
        const auto drawn = test::ui::pixelAt(*avatar, avatar->get_width() / 2, avatar->get_height() / 6);
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(test::ui::sameColor(*drawn, expected, 0.03))
            << (dark ? "dark: " : "light: ") << drawn->red << " " << drawn->green << " " << drawn->blue << " for "
            << name;
        EXPECT_FALSE(test::ui::saveScreenshot(*window, std::string("reading-header-") + (dark ? "dark" : "light")).empty());
    }
    // The style manager is shared by the whole process, so a forced scheme would carry over into
    // later tests.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(ConversationView, CollapsedLayoutOpensUnreadNewestAndSelectedAndLoadsBodies) {
    nalvo::state::PropertyWriter::set(state->preferences().collapseEarlierMessages, true);
    nalvo::state::PropertyWriter::set(state->preferences().foldQuotedText, true);
    nalvo::state::PropertyWriter::set(state->preferences().markReadDelay, -1);
    addConversation();
    // ids[11] is m12, the newest message.
    const auto newest = stored(ids[11]);
    view->setSelection(newest.id, 1);

    // Newest first: m12 open, m11 … m6 folded to 11, (4), 6, m5 open (unread), m4 … m1 to 4, (2), 1.
    ASSERT_TRUE(pump([&] { return view->sections().size() == 2 && allLoaded(); }));
    EXPECT_EQ(state->mailboxList().messagesInThread(newest.id).size(), 12u);
    EXPECT_EQ(texts(*view, "folded-messages-row"), (std::vector<std::string>{"4 earlier messages", "2 earlier messages"}));
    // These are the two ends of each collapsed run: m11 and m6, then m4 and m1. With two open
    // sections and 4 + 2 folded messages that makes twelve.
    EXPECT_EQ(texts(*view, "collapsed-message-row").size(), 4u);
    auto* subject = dynamic_cast<Gtk::Label*>(findByName(*view, "conversation-subject"));
    auto* count = dynamic_cast<Gtk::Label*>(findByName(*view, "conversation-count"));
    ASSERT_TRUE(subject && count);
    EXPECT_EQ(subject->get_text(), "Plan");
    EXPECT_EQ(count->get_text(), "12 messages in conversation");
    auto* position = dynamic_cast<Gtk::Label*>(findByName(*view, "message-stepper-position"));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->get_text(), "1/12");
    EXPECT_FALSE(findByName(*view, "previous-message")->get_sensitive());

    // Bodies show once revealed: plain at once, HTML after its height settles (1 s at most).
    auto* plain = section(ids[11]);
    auto* html = section(ids[4]);
    ASSERT_TRUE(plain && html);
    EXPECT_TRUE(plain->isBodyRevealed());
    ASSERT_NE(html->htmlBodyView(), nullptr);
    EXPECT_EQ(plain->htmlBodyView(), nullptr);
    // The web process loads in real time, so this part is pumped. Only then is the scheduler moved
    // on by the full second that the wait for a settled height may take.
    ASSERT_TRUE(pump([&] { return html->htmlBodyView()->loadCount() > 0 && html->htmlBodyView()->height() > 40; }));
    scheduler.advance(1s);
    EXPECT_TRUE(html->isBodyRevealed());
    ASSERT_TRUE(pump([&] { return html->blockedTrackers().size() == 1; }));
    auto* badge = findByName(*html, "tracker-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->get_visible());
    {
        // In a narrow column the badge goes under the date (with its age) rather than
        // widening the window.
        nalvo::state::PropertyWriter::set(state->preferences().showsHeaderDateAge, true);
        int least = 0, natural = 0, badgeLeast = 0, badgeNatural = 0, ignored = 0;
        findByName(*html, "date-line")->measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
        badge->measure(Gtk::Orientation::HORIZONTAL, -1, badgeLeast, badgeNatural, ignored, ignored);
        // The line's minimum width must be small enough to leave the badge out of the row. With a
        // natural width of 300 and a badge of 80, the minimum may be at most 220.
        EXPECT_LE(least, natural - badgeNatural);
        nalvo::state::PropertyWriter::set(state->preferences().showsHeaderDateAge, false);
    }
    // The badge follows the setting at once: there is no pump between the change and the check,
    // here or when it is switched back.
    nalvo::state::PropertyWriter::set(state->preferences().blockTrackers, false);
    EXPECT_FALSE(badge->get_visible());
    nalvo::state::PropertyWriter::set(state->preferences().blockTrackers, true);
    EXPECT_TRUE(badge->get_visible());

    // The quote-folding setting is read once by a body view: a change builds a new one.
    // (The new view may take the old one's address: what counts is that the old one went.)
    auto firstViewGone = std::make_shared<bool>(false);
    // The handler shares ownership of the flag, because the view may be destroyed after this
    // test's locals are gone, for instance when an assertion ends the test early.
    html->htmlBodyView()->signal_destroy().connect([firstViewGone] { *firstViewGone = true; });
    nalvo::state::PropertyWriter::set(state->preferences().foldQuotedText, false);
    // No pump comes before this, so the old view must be destroyed within the preference change
    // itself.
    EXPECT_TRUE(*firstViewGone);
    ASSERT_NE(html->htmlBodyView(), nullptr);
    ASSERT_TRUE(pump([&] { return html->htmlBodyView()->loadCount() > 0; }));
    EXPECT_EQ(findByName(*plain, "trimmed-content-toggle"), nullptr);  // plain text shows whole
    nalvo::state::PropertyWriter::set(state->preferences().foldQuotedText, true);
    // The setting has changed twice since the section was looked up, so it is fetched anew in case
    // it was rebuilt.
    plain = section(ids[11]);

    // The plain reply: its quote trimmed behind the toggle; eight recipients fold to six.
    auto* toggle = findByName(*plain, "trimmed-content-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->get_tooltip_text(), "Show trimmed content");
    // The quote is not merely hidden: no widget for it exists until the toggle is clicked.
    EXPECT_EQ(findByName(*plain, "trimmed-content"), nullptr);
    g_signal_emit_by_name(toggle->gobj(), "clicked");
    ASSERT_TRUE(pump([&] { return findByName(*plain, "trimmed-content") != nullptr; }));
    // Found again by name, since opening the quote may have replaced the toggle.
    EXPECT_EQ(findByName(*plain, "trimmed-content-toggle")->get_tooltip_text(), "Hide trimmed content");
    EXPECT_EQ(texts(*plain, "recipient-token").size(), 6u);
    auto* more = findByName(*plain, "recipients-more");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->get_tooltip_text(), "Show all 8 recipients");
    g_signal_emit_by_name(more->gobj(), "clicked");
    ASSERT_TRUE(pump([&] { return texts(*plain, "recipient-token").size() == 8u; }));
    EXPECT_EQ(findByName(*plain, "recipients-more"), nullptr);

    test::ui::waitForFrames(*window, 5);  // the web process paints
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "conversation-collapsed-and-open-light").empty());
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
    test::ui::waitForFrames(*window, 5);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "conversation-collapsed-and-open-dark").empty());
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);

    // Opening a collapsed row loads that body; its header collapses it again.
    const auto m11 = stored(ids[10]);
    // Row keys use the stored message's own id, not the server's id that section() takes.
    auto* row = view->rowWithKey("collapsed-" + m11.id.text());
    ASSERT_NE(row, nullptr);
    g_signal_emit_by_name(findByName(*row, "collapsed-message-button")->gobj(), "clicked");
    ASSERT_TRUE(pump([&] { return section(ids[10]) && section(ids[10])->hasBodyLoaded(); }));
    EXPECT_EQ(view->sections().size(), 3u);
    // Exactly one request shows that neither the sync nor the collapsed row had fetched this body,
    // and that opening the row did not fetch it twice.
    EXPECT_EQ(server.requestCount("GET", "/messages/" + ids[10]), 1u);
    EXPECT_EQ(texts(*view, "folded-messages-row").size(), 2u);  // the run after m11 still folds 4
    auto* header = findByName(*section(ids[10]), "message-header");
    EXPECT_EQ(header->get_tooltip_text(), "Collapse this message");
    // The header reacts to a click gesture rather than a button's "clicked" signal, so it needs
    // the helper.
    clickPrimary(*header);
    ASSERT_TRUE(pump([&] { return section(ids[10]) == nullptr; }));
    EXPECT_NE(view->rowWithKey("collapsed-" + m11.id.text()), nullptr);
    EXPECT_EQ(view->sections().size(), 2u);

    // A folded row unfolds every run at once; the open set stays.
    g_signal_emit_by_name(findByName(*view, "folded-messages-row")->gobj(), "clicked");
    ASSERT_TRUE(pump([&] { return texts(*view, "folded-messages-row").empty(); }));
    // Twelve messages less the two that are open, m12 and m5.
    EXPECT_EQ(texts(*view, "collapsed-message-row").size(), 10u);
    EXPECT_EQ(view->sections().size(), 2u);
}

// The collapse chevron fades in over 0.15 s as the pointer comes over the header and
// out as it leaves, rather than switching at once: right after the crossing (before
// the next frame) it still shows as it did.
TEST_F(ConversationView, TheCollapseChevronFadesWithTheHover) {
    nalvo::state::PropertyWriter::set(state->preferences().collapseEarlierMessages, true);
    nalvo::state::PropertyWriter::set(state->preferences().markReadDelay, -1);
    addConversation();
    view->setSelection(stored(ids[11]).id, 1);
    ASSERT_TRUE(pump([&] { return view->sections().size() == 2 && allLoaded(); }));
    // m11 starts out collapsed and is opened by hand, which gives a section whose header can
    // collapse it again.
    auto* row = view->rowWithKey("collapsed-" + stored(ids[10]).id.text());
    ASSERT_NE(row, nullptr);
    g_signal_emit_by_name(findByName(*row, "collapsed-message-button")->gobj(), "clicked");
    ASSERT_TRUE(pump([&] { return section(ids[10]) && section(ids[10])->hasBodyLoaded(); }));
    auto* header = findByName(*section(ids[10]), "message-header");
    ASSERT_NE(header, nullptr);
    Gtk::Image* chevron = nullptr;
    // The image is recognised by its icon name alone. The walk does not stop at a hit, so with
    // several matches the last one would be used.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (auto* image = dynamic_cast<Gtk::Image*>(&widget); image && image->get_icon_name().raw().starts_with("go-up"))
            chevron = image;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(*header);
    ASSERT_NE(chevron, nullptr);
    ASSERT_TRUE(test::ui::waitForFrames(*window));
    // Parks the pointer at the lower left of the scroller, off the header, so that the test starts
    // from a fully hidden chevron.
    ASSERT_TRUE(test::ui::movePointerTo(view->scroller(), 4, view->scroller().get_height() - 4.0));
    ASSERT_TRUE(pump([&] { return chevron->get_opacity() == 0; }));

    // What the chevron shows just after each crossing, before any frame is drawn.
    std::vector<double> afterCrossing;
    auto watch = Gtk::EventControllerMotion::create();
    const auto note = [&] {
        // An idle at high priority runs once the handlers of the crossing are done but ahead of
        // GTK's redraw, so it reads the opacity before the fade's next frame. It also makes the
        // order of the header's own handlers and this watcher irrelevant.
        Glib::signal_idle().connect_once([&] { afterCrossing.push_back(chevron->get_opacity()); }, G_PRIORITY_HIGH);
    };
    watch->signal_enter().connect([&](double, double) { note(); });
    watch->signal_leave().connect([&] { note(); });
    header->add_controller(watch);

    ASSERT_TRUE(test::ui::movePointerTo(*header, 20, header->get_height() / 2.0));
    ASSERT_TRUE(pump([&] { return afterCrossing.size() == 1; }));
    // Coming from 0, a fade still reads below 1 at this point, whereas a plain switch would
    // already read 1. The leave is the mirror case: it starts at 1 and must still read above 0.
    EXPECT_LT(afterCrossing[0], 1) << "the chevron showed at once";
    EXPECT_TRUE(pump([&] { return chevron->get_opacity() == 1; }));
    ASSERT_TRUE(test::ui::movePointerTo(view->scroller(), 4, view->scroller().get_height() - 4.0));
    ASSERT_TRUE(pump([&] { return afterCrossing.size() == 2; }));
    EXPECT_GT(afterCrossing[1], 0) << "the chevron went at once";
    EXPECT_TRUE(pump([&] { return chevron->get_opacity() == 0; }));
    // The watcher's handlers refer to locals of this test, so it is taken off before they go out
    // of scope.
    header->remove_controller(watch);
}

TEST_F(ConversationView, StepperOpensAndScrollsToTheTargetAndClampsAtTheEnds) {
    nalvo::state::PropertyWriter::set(state->preferences().collapseEarlierMessages, true);
    nalvo::state::PropertyWriter::set(state->preferences().markReadDelay, -1);
    addConversation();
    view->setSelection(stored(ids[11]).id, 1);
    ASSERT_TRUE(pump([&] { return view->sections().size() == 2 && allLoaded(); }));

    // Already at the newest message, index 0, so a step back must leave the index alone rather
    // than wrap round.
    view->stepMessage(-1);
    EXPECT_EQ(view->focusedMessageIndex(), 0u);
    for (int i = 0; i < 3; ++i) view->stepMessage(1);
    // Index i stands for m(12 - i), newest first, so three steps from m12 lead to m9, which is
    // ids[8]. The position label counts from one and reads 4/12.
    EXPECT_EQ(view->focusedMessageIndex(), 3u);  // m9, folded before
    // m9 lay inside a folded run, so stepping to it has to unfold the runs as well as open the
    // message.
    EXPECT_TRUE(view->openState().showsFoldedMessages);
    ASSERT_NE(section(ids[8]), nullptr);
    auto* position = dynamic_cast<Gtk::Label*>(findByName(*view, "message-stepper-position"));
    EXPECT_EQ(position->get_text(), "4/12");
    const auto scrolled = [&] { return view->scroller().get_vadjustment()->get_value() > 100; };
    ASSERT_TRUE(pump(scrolled));

    // Twenty more steps from index 3 would reach 23; the index stops at 11, the oldest message.
    for (int i = 0; i < 20; ++i) view->stepMessage(1);
    EXPECT_EQ(view->focusedMessageIndex(), 11u);
    EXPECT_FALSE(findByName(*view, "next-message")->get_sensitive());
    EXPECT_TRUE(findByName(*view, "previous-message")->get_sensitive());

    // Another message of the same conversation: 1/12 again, the open set kept.
    const auto open = view->openState().openMessageIDs;
    // ids[2] is m3, at index 9 in the list, yet the stepper starts over at the top instead of
    // jumping there.
    view->setSelection(stored(ids[2]).id, 1);
    EXPECT_EQ(position->get_text(), "1/12");
    // Compared with a copy taken before the selection changed, so a set altered in place would be
    // noticed.
    EXPECT_EQ(view->openState().openMessageIDs, open);
}

// The collapse preference is left as the fixture provides it, and each of the three messages is
// expected to be open from the start.
TEST_F(ConversationView, WithoutCollapsingEveryMessageIsASectionWithoutCollapseAction) {
    std::string thread;
    std::vector<std::string> three;
    for (int n = 1; n <= 3; ++n) {
        three.push_back(add(plainMessage(n, "Hello " + std::to_string(n)), {"INBOX"},
                            thread.empty() ? std::nullopt : std::optional(thread)));
        if (thread.empty()) thread = *server.model().threadIdOf(three.front());
    }
    syncInbox();
    view->setSelection(stored(three[0]).id, 1);
    ASSERT_TRUE(pump([&] { return view->sections().size() == 3 && allLoaded(); }));
    EXPECT_TRUE(texts(*view, "collapsed-message-row").empty());
    // An empty tooltip stands for a header without the collapse action, in contrast to "Collapse
    // this message" in the collapsed layout.
    for (auto* s : view->sections()) EXPECT_EQ(findByName(*s, "message-header")->get_tooltip_text(), "");
    // The header speaks of the selected message, the list starts with the newest.
    EXPECT_EQ(view->sections().front()->message().gmailMessageId, three[2]);
}

TEST_F(ConversationView, AddressMenuCopiesComposesAndSearches) {
    const auto id = add("From: Ann Lee <ann@example.org>\r\nTo: Bob <bob@example.com>, me@example.com\r\n"
                        "Cc: cy@example.com\r\nSubject: Menu\r\nContent-Type: text/plain\r\n\r\nHi\r\n");
    syncInbox();
    view->setSelection(stored(id).id, 1);
    ASSERT_TRUE(pump([&] { return view->sections().size() == 1 && allLoaded(); }));
    auto* section = view->sections().front();
    auto* token = findByName(*section, "recipient-token");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->get_tooltip_text(), "Bob <bob@example.com>");
    // Turns the asynchronous clipboard read into a plain value by pumping until the callback has
    // filled in the text. If none arrives, the result is an empty string and the comparison fails.
    auto clipboard = [&] {
        std::optional<std::string> text;
        window->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            text = window->get_clipboard()->read_text_finish(result);
        });
        pump([&] { return text.has_value(); });
        return text.value_or("");
    };
    // The action is looked up from the token upwards through its ancestors, as a menu item would
    // do it. The call returns false when no such action is found, so a renamed action fails here.
    // The copied list runs through To first, then Cc.
    ASSERT_TRUE(gtk_widget_activate_action(token->gobj(), "addr.copy-all-recipients", nullptr));
    EXPECT_EQ(clipboard(), "Bob <bob@example.com>, me@example.com, cy@example.com");
    ASSERT_TRUE(gtk_widget_activate_action(token->gobj(), "addr.copy-name-and-address", nullptr));
    EXPECT_EQ(clipboard(), "Bob <bob@example.com>");

    ASSERT_TRUE(gtk_widget_activate_action(token->gobj(), "addr.new-message", nullptr));
    ASSERT_EQ(state->compose().openComposes.get().size(), 1u);
    // The compose field takes the bare address, while the copy action above keeps the name.
    EXPECT_EQ(state->compose().openComposes.get().begin()->second.to, "bob@example.com");
    ASSERT_TRUE(gtk_widget_activate_action(token->gobj(), "addr.show-mail", nullptr));
    EXPECT_TRUE(state->search().isSearchActive.get());
    // The search is for mail from this person, although the address was picked among the
    // recipients. Suggestions count as dismissed because the query is already complete.
    EXPECT_EQ(state->search().searchQuery.get(), "from:bob@example.com");
    EXPECT_TRUE(state->search().searchSuggestionsDismissed.get());
}

TEST_F(ConversationView, ASlowFetchShowsTheSpinnerAfterItsDelayUntilTheBodyArrives) {
    const auto id = add(plainMessage(1, "Worth the wait"));
    syncInbox();
    // Added after the sync, so the fault meets the body fetch alone. The 1500 ms pass in real time
    // and are not affected by scheduler.advance.
    server.addFault({.method = "GET", .pathPrefix = "/messages/" + id, .action = test::GmailFaultAction::delay,
                     .delay = std::chrono::milliseconds(1500)});
    view->setSelection(stored(id).id, 1);
    // Waiting for the request to reach the server makes sure the fetch is under way before the
    // scheduler is moved.
    ASSERT_TRUE(pump([&] { return view->sections().size() == 1 && server.requestCount("GET", "/messages/" + id) > 0; }));
    auto* section = view->sections().front();
    // The spinner is due at 150 ms: 140 ms is still too early, and the further 10 ms reach the
    // limit exactly.
    scheduler.advance(140ms);
    EXPECT_FALSE(section->isLoadingBody());
    EXPECT_EQ(findByName(*section, "body-spinner"), nullptr);
    scheduler.advance(10ms);
    EXPECT_TRUE(section->isLoadingBody());
    EXPECT_NE(findByName(*section, "body-spinner"), nullptr);
    // Here the real reply ends the wait, and the spinner must go without the scheduler being moved
    // again.
    ASSERT_TRUE(pump([&] { return section->hasBodyLoaded(); }));
    EXPECT_FALSE(section->isLoadingBody());
    EXPECT_EQ(findByName(*section, "body-spinner"), nullptr);
    EXPECT_TRUE(section->isBodyRevealed());
}

TEST_F(ConversationView, ABodyThatCannotBeFetchedShowsTheSnippet) {
    const auto id = add(plainMessage(1, "The whole text"));
    syncInbox();
    // The message is synced before the fault is set, so it is in the list with its snippet and
    // only the body request gets the 500.
    server.addFault({.method = "GET", .pathPrefix = "/messages/" + id, .status = 500});
    view->setSelection(stored(id).id, 1);
    // A failed fetch also counts as loaded: hasBodyLoaded() says that the attempt is over, not
    // that there is a body.
    ASSERT_TRUE(pump([&] { return view->sections().size() == 1 && allLoaded(); }));
    auto* section = view->sections().front();
    EXPECT_TRUE(section->isBodyRevealed());
    EXPECT_FALSE(section->isLoadingBody());
    auto* snippet = findByName(*section, "body-snippet");
    ASSERT_NE(snippet, nullptr);
    EXPECT_TRUE(snippet->has_css_class("dim-label"));
    // Nothing was fetched, so there is no raw message to hand out, even though the section is
    // revealed and shows text.
    EXPECT_FALSE(section->toRaw().has_value());
    // With no status message at all, the empty fallback makes this expectation fail instead of
    // reading an empty optional.
    EXPECT_TRUE(state->statusLine().statusMessage.get().value_or("").starts_with("Failed to load body"));
}

}  // namespace
}  // namespace nalvo::ui
