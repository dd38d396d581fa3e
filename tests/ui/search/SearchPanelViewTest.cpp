#include "ui/list/ListViewFixture.h"
#include "ui/main/MainWindowView.h"
#include "ui/search/SearchModeHeader.h"
#include "ui/search/SearchPanelOverlay.h"
#include "ui/search/SearchPanelRowView.h"

#include <adwaita.h>

#include <algorithm>

namespace nalvo::ui {
namespace {

using test::ui::findByName;
using test::ui::pressKeys;
using test::ui::typeText;
using test::ui::waitUntil;
using model::MailboxSelection;
using Kind = SearchPanelLine::Kind;

[[maybe_unused]] const auto* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::ui::DisplayEnvironment);

// The main window over one synced account on the stand-in Gmail, driven by real keys
// and clicks through the X server.
class SearchPanelView : public list::testing::ListViewFixture {
protected:
    void TearDown() override {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
        ListViewFixture::TearDown();
    }

    void showMain() {
        addAccount("me@example.com");
        syncNow();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 700);
        main = Gtk::make_managed<MainWindowView>(state.get(), MainWindowView::Options{});
        window->set_child(*main);
        main->attachToWindow(*window);
        window->present();
        ASSERT_TRUE(waitUntil([&] { return main->innerPane().get_width() > 0; }));
        ASSERT_NE(main->searchPanel(), nullptr);
        panel = main->searchPanel();
    }

    // The panel on screen and its field holding the keyboard.
    bool panelShownWithFocus() {
        const bool shown = waitUntil([&] {
            auto* focus = window->get_focus();
            return panel->get_visible() && panel->get_opacity() > 0.99 && focus &&
                   (focus == &panel->field() || focus->is_ancestor(panel->field()));
        });
        if (!shown) {
            auto* focus = window->get_focus();
            ADD_FAILURE() << "panel " << state->search().showsSearchPanel.get() << " visible " << panel->get_visible()
                          << " opacity " << panel->get_opacity() << " focus "
                          << (focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "none") << " "
                          << (focus ? focus->get_name() : "");
        }
        return shown;
    }
    bool panelHidden() {
        return waitUntil([&] { return !panel->get_visible(); });
    }

    std::vector<std::string> titles(Kind kind) const {
        std::vector<std::string> found;
        for (const auto& line : panel->content().lines)
            if (line.kind == kind) found.push_back(line.title);
        return found;
    }
    bool rowsShow(Kind kind, std::size_t count) {
        return waitUntil([&] { return titles(kind).size() == count && panel->list().get_height() > 0; });
    }
    // The index of the row the panel paints as highlighted, if any.
    std::optional<std::int64_t> paintedHighlight() const {
        for (auto* row : panel->boundRows())
            if (row->has_css_class("highlighted")) return row->item()->line().index;
        return std::nullopt;
    }

    // The list model's item of a line, by the line's id.
    Glib::RefPtr<SearchPanelLineItem> lineItem(const std::string& id) const {
        auto* model = G_LIST_MODEL(panel->list().get_model()->gobj());
        for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
            auto item = std::dynamic_pointer_cast<SearchPanelLineItem>(
                Glib::wrap(static_cast<GObject*>(g_list_model_get_item(model, i)), false));
            if (item && item->id() == id) return item;
        }
        return {};
    }

    // The q of every search Gmail was asked for.
    std::vector<std::string> serverSearches() const {
        std::vector<std::string> queries;
        for (const auto& request : server.requests()) {
            if (request.method != "GET" || !request.path.ends_with("/messages")) continue;
            for (const auto& q : request.queryValues("q"))
                if (q.find("invoice") != std::string::npos || q.find("inv") != std::string::npos) queries.push_back(q);
        }
        return queries;
    }

    void scheme(bool dark) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        test::ui::waitForFrames(*window);  // restyled
    }

    MainWindowView* main = nullptr;
    SearchPanelOverlay* panel = nullptr;
};

TEST_F(SearchPanelView, CtrlKOpensTheCommandsAndReturnRunsTheHighlightedOne) {
    addInbox(3);
    showMain();
    ASSERT_TRUE(pressKeys(*window, "ctrl+k"));
    ASSERT_TRUE(panelShownWithFocus());
    EXPECT_EQ(state->search().searchPanelMode.get(), state::SearchPanelMode::commands);
    EXPECT_EQ(panel->content().hint, "Enter runs the highlighted row. Ctrl+F searches mail. Esc closes.");
    ASSERT_TRUE(waitUntil([&] { return paintedHighlight() == 0; }));

    // Typing narrows the rows in place and puts the highlight back on the first: rows
    // that stay keep their items.
    ASSERT_TRUE(typeText(*window, "go"));
    ASSERT_TRUE(waitUntil([&] { return lineItem("searchMail") && lineItem("command|go.Starred"); }));
    const auto searchRow = lineItem("searchMail");
    const auto starredRow = lineItem("command|go.Starred");
    ASSERT_TRUE(typeText(*window, " star"));
    ASSERT_TRUE(waitUntil([&] { return !titles(Kind::command).empty() && titles(Kind::command)[0] == "Go to Starred"; }));
    EXPECT_EQ(titles(Kind::searchMail), std::vector<std::string>{"Search mail for \u201Cgo star\u201D"});
    EXPECT_EQ(lineItem("searchMail"), searchRow);
    EXPECT_EQ(lineItem("command|go.Starred"), starredRow);
    ASSERT_TRUE(pressKeys(*window, "Down"));
    ASSERT_TRUE(waitUntil([&] { return paintedHighlight() == 1; }));
    ASSERT_TRUE(pressKeys(*window, "Up"));
    ASSERT_TRUE(waitUntil([&] { return paintedHighlight() == 0; }));

    ASSERT_TRUE(pressKeys(*window, "Return"));
    EXPECT_TRUE(waitUntil([&] {
        return state->mailboxList().mailboxSelection.get() == MailboxSelection(MailboxSelection::Kind::starred);
    }));
    EXPECT_TRUE(panelHidden());
    EXPECT_EQ(state->preferences().recentCommandIDs.get().front(), "go.Starred");

    // A click on a row runs it too.
    ASSERT_TRUE(pressKeys(*window, "ctrl+shift+p"));
    ASSERT_TRUE(panelShownWithFocus());
    ASSERT_TRUE(typeText(*window, "go unread"));
    SearchPanelRowView* unread = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* row : panel->boundRows())
            if (row->item()->id() == "command|go.Unread" && row->get_width() > 0) unread = row;
        return unread != nullptr;
    }));
    ASSERT_TRUE(test::ui::clickWithPointer(*unread, 40, unread->get_height() / 2.0));
    EXPECT_TRUE(waitUntil([&] {
        return state->mailboxList().mailboxSelection.get() == MailboxSelection(MailboxSelection::Kind::unread);
    }));
    EXPECT_TRUE(panelHidden());
}

// The keys typed right behind Ctrl+K are queued before the window has shown the panel:
// they reach its field all the same, every time.
TEST_F(SearchPanelView, KeysTypedRightAfterCtrlKReachTheField) {
    addInbox(3);
    showMain();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pressKeys(*window, "ctrl+k"));
        ASSERT_TRUE(typeText(*window, "kyoto"));
        EXPECT_TRUE(waitUntil([&] { return state->search().commandQuery.get() == "kyoto"; }))
            << "\"" << state->search().commandQuery.get() << "\"";
        ASSERT_TRUE(panelShownWithFocus());
        EXPECT_EQ(panel->field().get_text(), "kyoto");
        ASSERT_TRUE(pressKeys(*window, "Escape"));
        ASSERT_TRUE(panelHidden());
    }
}

// The keyboard goes back where it was when the panel closes, by Esc or by a command
// run from it, never to a header button; a message chosen in the panel takes it to
// the list, where one Esc then ends the search.
TEST_F(SearchPanelView, TheFocusGoesBackWhereItWasAndEscapeEndsTheSearchFromTheList) {
    addInbox(2, "Invoice");
    addInbox(2, "Note");
    showMain();
    auto* list = findByName(*main, "inbox-list-view");
    ASSERT_NE(list, nullptr);
    const auto focusInList = [&] {
        auto* focus = window->get_focus();
        return focus && focus->is_ancestor(*list);
    };
    const auto focusName = [&]() -> std::string {
        auto* focus = window->get_focus();
        return focus ? std::string(G_OBJECT_TYPE_NAME(focus->gobj())) + " " + focus->get_name().raw() : "none";
    };
    state->mailboxList().focusMessageList();
    ASSERT_TRUE(waitUntil(focusInList)) << focusName();

    ASSERT_TRUE(pressKeys(*window, "ctrl+k"));
    ASSERT_TRUE(panelShownWithFocus());
    ASSERT_TRUE(pressKeys(*window, "Escape"));
    ASSERT_TRUE(panelHidden());
    EXPECT_TRUE(focusInList()) << focusName();

    ASSERT_TRUE(pressKeys(*window, "ctrl+k"));
    ASSERT_TRUE(panelShownWithFocus());
    ASSERT_TRUE(typeText(*window, "sync all"));
    ASSERT_TRUE(
        waitUntil([&] { return !titles(Kind::command).empty() && titles(Kind::command)[0] == "Sync All Accounts"; }));
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(panelHidden());
    EXPECT_TRUE(focusInList()) << focusName();
    ASSERT_TRUE(waitUntil([&] { return !state->mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(focusInList()) << focusName();

    // A message row of the search: the list takes the keyboard; one Esc ends the search.
    state->search().openSearchPanel();
    ASSERT_TRUE(panelShownWithFocus());
    ASSERT_TRUE(typeText(*window, "invoice"));
    ASSERT_TRUE(rowsShow(Kind::message, 2));
    ASSERT_TRUE(pressKeys(*window, "Down"));
    ASSERT_TRUE(waitUntil([&] { return paintedHighlight() == 0; }));
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(panelHidden());
    ASSERT_TRUE(waitUntil([&] { return state->mailboxList().selectedMessageIDs.get().size() == 1; }));
    EXPECT_TRUE(state->search().isSearchActive.get());
    ASSERT_TRUE(waitUntil(focusInList)) << focusName();
    ASSERT_TRUE(pressKeys(*window, "Escape"));
    EXPECT_TRUE(waitUntil([&] { return !state->search().isSearchActive.get(); }));
}

TEST_F(SearchPanelView, TypingSearchesTheCacheAtOnceAndGmailOnceAfterThePause) {
    addInbox(2, "Invoice");
    addInbox(2, "Note");
    showMain();
    // Gmail answers slowly, so the progress shows.
    server.addFault({.method = "GET", .pathPrefix = "/messages", .action = test::GmailFaultAction::delay,
                     .delay = std::chrono::milliseconds(600)});
    server.clearRequests();

    ASSERT_TRUE(state->statusLine().statusMessage.get().has_value());
    auto* searchButton = findByName(*main, "sidebar-search");
    ASSERT_NE(searchButton, nullptr);
    ASSERT_TRUE(test::ui::clickWithPointer(*searchButton, searchButton->get_width() / 2.0, searchButton->get_height() / 2.0));
    // A banner ("Synced …") shows at the bottom meanwhile; the button still takes the click.
    ASSERT_TRUE(panelShownWithFocus());
    EXPECT_EQ(state->search().searchPanelMode.get(), state::SearchPanelMode::search);
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_TRUE(panel->content().lines.empty());  // the field row alone

    // Gmail is asked once typing pauses. Its clock starts at the last key taken, which is
    // after `typed`: only a machine slower than the pause between two bursts lets it ask
    // for "inv" too.
    const auto typed = std::chrono::steady_clock::now();
    const auto pauseCanHaveEnded = [&] {
        return std::chrono::steady_clock::now() - typed >= state::SearchState::kRemoteSearchPause;
    };
    ASSERT_TRUE(typeText(*window, "inv"));
    ASSERT_TRUE(rowsShow(Kind::message, 2));
    if (!pauseCanHaveEnded()) {
        EXPECT_TRUE(serverSearches().empty());
    }
    ASSERT_TRUE(typeText(*window, "oice"));
    ASSERT_TRUE(waitUntil([&] { return state->search().searchQuery.get() == "invoice"; }));
    const bool pausedBetween = pauseCanHaveEnded();
    ASSERT_TRUE(waitUntil([&] { return findByName(*panel, "search-panel-spinner")->get_visible(); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto searches = serverSearches();
        return !searches.empty() && searches.back() == "invoice" && !state->search().isSearchingRemotely.get();
    })) << testing::PrintToString(serverSearches());
    test::ui::observeFor(std::chrono::milliseconds(600));  // no second search comes
    const bool askedForInvToo = pausedBetween && !serverSearches().empty() && serverSearches().front() == "inv";
    const std::vector<std::string> expected =
        askedForInvToo ? std::vector<std::string>{"inv", "invoice"} : std::vector<std::string>{"invoice"};
    EXPECT_EQ(serverSearches(), expected);
    EXPECT_FALSE(findByName(*panel, "search-panel-spinner")->get_visible());
    EXPECT_EQ(titles(Kind::message).size(), 2u);
    EXPECT_EQ(panel->content().hint, "Enter shows all results in the list. Esc cancels.");

    // Return shows all results in the list under the search header.
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(panelHidden());
    auto* header = findByName(*main, "search-mode-header");
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(waitUntil([&] { return header->get_visible() && header->get_width() > 0; }));
    auto* chip = dynamic_cast<SearchModeHeader*>(header);
    EXPECT_EQ(chip->queryText().get_text(), "invoice");
    EXPECT_FALSE(chip->queryText().get_layout()->is_ellipsized());  // a short query shows whole
    EXPECT_TRUE(chip->closeButton().get_visible());
    EXPECT_FALSE(findByName(*main, "mailbox-header-title")->get_visible());
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 2u);
    // The header starts 12 px into its place in the toolbar, its items 10 px apart.
    {
        auto* title = findByName(*header, "search-mode-title");
        graphene_rect_t titleBounds, chipBounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(title->gobj(), header->get_parent()->gobj(), &titleBounds));
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(chip->queryChip().gobj()), header->get_parent()->gobj(), &chipBounds));
        EXPECT_EQ(titleBounds.origin.x, 12);
        EXPECT_EQ(chipBounds.origin.x - (titleBounds.origin.x + titleBounds.size.width), 10);
    }

    // The chip reopens the panel on the same query; Esc then ends the search and the
    // mailbox comes back with its title.
    ASSERT_TRUE(test::ui::clickWithPointer(chip->queryChip(), 20, chip->queryChip().get_height() / 2.0));
    ASSERT_TRUE(panelShownWithFocus());
    EXPECT_EQ(panel->field().get_text(), "invoice");
    EXPECT_FALSE(chip->closeButton().get_visible());  // the title alone while the panel is open
    EXPECT_EQ(paintedHighlight(), std::nullopt);
    ASSERT_TRUE(pressKeys(*window, "Escape"));
    ASSERT_TRUE(panelHidden());
    EXPECT_FALSE(state->search().isSearchActive.get());
    EXPECT_TRUE(waitUntil([&] { return !header->get_visible() && findByName(*main, "mailbox-header-title")->get_visible(); }));
}

TEST_F(SearchPanelView, EscapeClosesInOrder) {
    addInbox(2, "Invoice");
    showMain();
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool panelAfter;
        bool searchAfter;
    };
    const auto searchFor = [&](const std::string& text) {
        state->search().openSearchPanel();
        ASSERT_TRUE(panelShownWithFocus());
        ASSERT_TRUE(typeText(*window, text));
        ASSERT_TRUE(rowsShow(Kind::message, 2));
    };
    const Case cases[] = {
        {"the panel in search mode: closes and ends the search", [&] { searchFor("invoice"); }, false, false},
        {"the commands over a search: only the panel closes",
         [&] {
             searchFor("invoice");
             ASSERT_TRUE(pressKeys(*window, "Return"));
             ASSERT_TRUE(panelHidden());
             ASSERT_TRUE(pressKeys(*window, "ctrl+k"));
             ASSERT_TRUE(panelShownWithFocus());
         },
         false, true},
        {"a search in the list with nothing open: ends", [] {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        ASSERT_TRUE(pressKeys(*window, "Escape"));
        // The key arrives while the main loop runs.
        EXPECT_TRUE(waitUntil([&] {
            return state->search().showsSearchPanel.get() == c.panelAfter &&
                   state->search().isSearchActive.get() == c.searchAfter;
        })) << state->search().showsSearchPanel.get()
            << state->search().isSearchActive.get();
        EXPECT_TRUE(panelHidden());
        EXPECT_EQ(state->search().searchPanelMode.get(), state::SearchPanelMode::search);
    }
}

TEST_F(SearchPanelView, AFailedGmailSearchKeepsTheLocalResultsAndSaysSo) {
    addInbox(2, "Invoice");
    showMain();
    server.addFault({.method = "GET", .pathPrefix = "/messages", .status = 500});
    server.clearRequests();
    state->search().openSearchPanel();
    ASSERT_TRUE(panelShownWithFocus());
    ASSERT_TRUE(typeText(*window, "invoice"));
    ASSERT_TRUE(rowsShow(Kind::message, 2));
    ASSERT_TRUE(waitUntil([&] { return !serverSearches().empty() && !state->search().isSearchingRemotely.get(); }));
    ASSERT_TRUE(waitUntil([&] { return state->statusLine().statusMessage.get().has_value(); }));
    EXPECT_TRUE(state->statusLine().statusMessage.get()->starts_with("Gmail search failed"));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_EQ(titles(Kind::message).size(), 2u);
}

// The search section's rows take the lines of each query in turn, without being made
// anew: the row that showed the clear row loses its tooltip with it and gets it back.
TEST_F(SearchPanelView, SearchRowsTakeEachQuerysLinesInTurn) {
    addInbox(2, "Invoice");
    showMain();
    state::PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    state::PropertyWriter::set(state->preferences().recentSearches, {"inv march"});
    state->search().openSearchPanel();
    ASSERT_TRUE(panelShownWithFocus());
    const auto rowOf = [&](Kind kind) -> SearchPanelRowView* {
        for (auto* row : panel->boundRows())
            if (row->item()->line().kind == kind) return row;
        return nullptr;
    };
    const auto tooltipsFollowTheLines = [&] {
        for (auto* row : panel->boundRows()) {
            const bool clear = row->item()->line().kind == Kind::clearRecent;
            EXPECT_EQ(row->get_has_tooltip(), clear) << row->item()->id();
            if (clear) {
                EXPECT_EQ(row->get_tooltip_text(), "Remove all recent searches");
            }
        }
    };

    // The recent search, two subjects, the clear row, the header and two messages.
    ASSERT_TRUE(typeText(*window, "inv"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(Kind::clearRecent) && panel->content().lines.size() == 7; }));
    tooltipsFollowTheLines();
    auto* clearRow = rowOf(Kind::clearRecent);

    // "invo" no longer finds the recent search: the clear row's place shows a message.
    ASSERT_TRUE(typeText(*window, "o"));
    ASSERT_TRUE(waitUntil([&] { return !rowOf(Kind::clearRecent) && panel->content().lines.size() == 5; }));
    tooltipsFollowTheLines();
    ASSERT_TRUE(panel->boundRows().contains(clearRow));
    EXPECT_EQ(clearRow->item()->line().kind, Kind::message);
    EXPECT_FALSE(screenshot(*window, "search-panel-rows-taken-over").empty());

    ASSERT_TRUE(pressKeys(*window, "BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(Kind::clearRecent) && panel->content().lines.size() == 7; }));
    tooltipsFollowTheLines();
    EXPECT_FALSE(screenshot(*window, "search-panel-rows-given-back").empty());
}

TEST_F(SearchPanelView, LooksInBothModesLightAndDark) {
    addInbox(3, "Invoice");
    showMain();
    state::PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    state::PropertyWriter::set(state->preferences().recentSearches, {"invoice march"});
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "-dark" : "-light";
        scheme(dark);
        state->search().openCommandPanel();
        ASSERT_TRUE(panelShownWithFocus());
        ASSERT_TRUE(rowsShow(Kind::command, state->search().commandPanelItems().size()));
        // The command list scrolls within its cap; the card keeps its width.
        EXPECT_LE(findByName(*panel, "search-panel-scroller")->get_height(), 380);
        EXPECT_EQ(panel->card().get_width(), 600);
        EXPECT_FALSE(screenshot(*window, "search-panel-commands" + look).empty());
        state->search().closeSearchPanel(false);
        ASSERT_TRUE(panelHidden());

        state->search().openSearchPanel();
        ASSERT_TRUE(panelShownWithFocus());
        ASSERT_TRUE(typeText(*window, "inv"));
        ASSERT_TRUE(rowsShow(Kind::message, 3));
        ASSERT_TRUE(waitUntil([&] { return !titles(Kind::clearRecent).empty(); }));
        ASSERT_TRUE(pressKeys(*window, "Down"));
        ASSERT_TRUE(waitUntil([&] { return paintedHighlight() == 0; }));
        // The new style is drawn from the next frame on.
        test::ui::waitForFrames(*window);
        EXPECT_FALSE(screenshot(*window, "search-panel-search" + look).empty());
        ASSERT_TRUE(pressKeys(*window, "Up"));
        ASSERT_TRUE(waitUntil([&] { return paintedHighlight() == std::nullopt; }));
        ASSERT_TRUE(pressKeys(*window, "Return"));
        ASSERT_TRUE(panelHidden());
        EXPECT_FALSE(screenshot(*window, "search-mode-header" + look).empty());
        state->search().escapeSearch();
        ASSERT_TRUE(waitUntil([&] { return !state->search().isSearchActive.get(); }));
    }

    // A narrow window, as narrow as the three columns allow: the card keeps its width,
    // centred over the columns.
    const int wide = window->get_width();
    window->set_default_size(720, 600);
    ASSERT_TRUE(waitUntil([&] { return window->get_width() < wide; }));
    state->search().openCommandPanel();
    ASSERT_TRUE(panelShownWithFocus());
    ASSERT_TRUE(waitUntil([&] { return panel->card().get_width() == 600; }));
    double x = 0, y = 0;
    ASSERT_TRUE(panel->card().translate_coordinates(*panel, 0, 0, x, y));
    EXPECT_NEAR(x, (panel->get_width() - 600) / 2.0, 1.0);
    EXPECT_EQ(y, 70);
    EXPECT_FALSE(screenshot(*window, "search-panel-commands-narrow").empty());
}

}  // namespace
}  // namespace nalvo::ui
