#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

// The panel in search mode: row numbering, Return, clicks, arrows and Esc, over
// local results only.
class SearchPanel : public testing::MailboxStateFixture {
protected:
    void typeAndWait(const std::string& query) {
        state->updateSearchQuery(query);
        finishLocalSearch();
    }
};

TEST_F(SearchPanel, RowsNumberSuggestionsThenTheClearRowThenMail) {
    for (int i = 1; i <= 7; ++i) put(alice, "a" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, i);
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->preferences().recentSearches, {"subject a1 old"});
    PropertyWriter::set(state->mailboxSelection, MailboxSelection::account(alice.id));

    state->openSearchPanel();
    EXPECT_TRUE(state->showsSearchPanel.get());
    EXPECT_EQ(state->searchFocusToken.get(), 2);  // the search began, then the field was asked for
    typeAndWait("subject a");
    // One recent search and three subjects, then the clear row, then six of seven conversations.
    ASSERT_EQ(state->searchSuggestions.get().size(), 4u);
    EXPECT_TRUE(state->isShowingSearchSuggestions());
    EXPECT_EQ(state->searchSuggestionRowCount(), 4);
    EXPECT_EQ(state->searchThreads.get().size(), 7u);
    EXPECT_EQ(state->searchPanelMailResults().size(), 6u);

    // Arrows: into the rows, down to the end, and back up into the field.
    EXPECT_TRUE(state->moveSearchPanelHighlight(-1));
    EXPECT_EQ(state->searchPanelHighlight.get(), std::nullopt);
    state->moveSearchPanelHighlight(5);
    EXPECT_EQ(state->searchPanelHighlight.get(), 0);
    state->moveSearchPanelHighlight(100);
    EXPECT_EQ(state->searchPanelHighlight.get(), 10);
    state->moveSearchPanelHighlight(-11);
    EXPECT_EQ(state->searchPanelHighlight.get(), std::nullopt);

    // Row 5 is the first mail row: it closes the panel and selects that conversation.
    const UUID first = state->searchPanelMailResults()[0].messages.front().id;
    state->activatePanelRow(5);
    EXPECT_FALSE(state->showsSearchPanel.get());
    EXPECT_TRUE(state->isSearchActive.get());
    EXPECT_EQ(state->selectedMessageIDs.get(), std::set<UUID>{first});
    EXPECT_EQ(state->mailColumnFocus.get(), MailColumnFocus::messageList);
    EXPECT_TRUE(state->searchSuggestionsDismissed.get());
    EXPECT_EQ(state->preferences().recentSearches.get().front(), "subject a");

    // Row 4 is the clear row.
    state->openSearchPanel();
    typeAndWait("subject a");
    state->activatePanelRow(4);
    EXPECT_TRUE(state->preferences().recentSearches.get().empty());
    EXPECT_FALSE(state->isShowingSearchSuggestions());
    EXPECT_EQ(state->searchSuggestionRowCount(), std::nullopt);

    // A suggestion row runs its query and records it.
    const auto subject = state->searchSuggestions.get()[0];
    ASSERT_EQ(subject.kind, SearchSuggestion::Kind::subject);
    state->activatePanelRow(0);
    EXPECT_EQ(state->searchQuery.get(), subject.query);
    EXPECT_EQ(state->preferences().recentSearches.get(), std::vector<std::string>{subject.query});
    EXPECT_TRUE(state->searchSuggestionsDismissed.get());
}

TEST_F(SearchPanel, ReturnAndEscape) {
    put(alice, "a1", "t1", {"INBOX"}, 1);
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->mailboxSelection, MailboxSelection(Kind::starred));

    // Return with nothing highlighted keeps a non-empty search in the list.
    state->openSearchPanel();
    typeAndWait("abc");
    state->activateHighlightedPanelItem();
    EXPECT_FALSE(state->showsSearchPanel.get());
    EXPECT_TRUE(state->isSearchActive.get());
    EXPECT_EQ(state->preferences().recentSearches.get(), std::vector<std::string>{"abc"});

    // Esc: the suggestion list first, then the search.
    typeAndWait("ab");
    ASSERT_TRUE(state->showsSearchSuggestionList());
    state->escapeSearch();
    EXPECT_TRUE(state->isSearchActive.get());
    EXPECT_FALSE(state->showsSearchSuggestionList());
    state->escapeSearch();
    EXPECT_FALSE(state->isSearchActive.get());
    EXPECT_EQ(state->mailboxSelection.get(), MailboxSelection(Kind::starred));

    // Return with an empty query ends the search and shows the mailbox from before.
    state->openSearchPanel();
    PropertyWriter::set(state->mailboxSelection, MailboxSelection(Kind::sent));
    state->activateHighlightedPanelItem();
    EXPECT_FALSE(state->isSearchActive.get());
    EXPECT_EQ(state->mailboxSelection.get(), MailboxSelection(Kind::starred));

    // Esc in commands mode only closes the panel; the search goes on.
    state->openSearchPanel();
    typeAndWait("a1");
    state->openCommandPanel();
    EXPECT_EQ(state->searchPanelMode.get(), SearchPanelMode::commands);
    EXPECT_EQ(state->searchPanelHighlight.get(), 0);
    state->escapeSearch();
    EXPECT_FALSE(state->showsSearchPanel.get());
    EXPECT_EQ(state->searchPanelMode.get(), SearchPanelMode::search);
    EXPECT_TRUE(state->isSearchActive.get());
    EXPECT_EQ(state->searchQuery.get(), "a1");

    // Without accounts neither panel opens.
    state->endSearch(true);
    PropertyWriter::set(state->accounts, {});
    state->openSearchPanel();
    state->openCommandPanel();
    EXPECT_FALSE(state->showsSearchPanel.get());
    EXPECT_FALSE(state->isSearchActive.get());
}

TEST_F(SearchPanel, ResultsKeepOnlySelectedMessagesTheyHoldAndListsFilterTogether) {
    const auto a1 = put(alice, "a1", "t1", {"INBOX"}, 1);
    const auto a2 = put(alice, "a2", "t2", {"INBOX"}, 2);
    state->reloadMailbox();
    state->beginSearch();
    PropertyWriter::set(state->selectedMessageIDs, {a1.id, a2.id});
    PropertyWriter::set(state->lastSelectedMessageID, a2.id);
    PropertyWriter::set(state->selectionAnchorMessageID, a2.id);
    typeAndWait("subject a1");
    EXPECT_EQ(state->selectedMessageIDs.get(), std::set<UUID>{a1.id});
    EXPECT_EQ(state->lastSelectedMessageID.get(), a1.id);
    EXPECT_EQ(state->selectionAnchorMessageID.get(), a1.id);
    EXPECT_TRUE(state->searchResultsContainMessage(a1.id));
    EXPECT_FALSE(state->searchResultsContainMessage(a2.id));

    // Removing conversations takes them out of the list and the results at once.
    ASSERT_FALSE(state->threads.get().empty());
    const std::set<std::string> removed{key(alice, "t1")};
    state->filterThreadLists([&](const model::MailThread& t) { return AppState::threadNotInKeySet(t, removed); });
    EXPECT_TRUE(state->searchThreads.get().empty());
    EXPECT_EQ(threadIDs(state->threads.get()), std::vector<std::string>{key(alice, "t2")});

    // A pending message is selected once a result set holds it; ending clears it.
    PropertyWriter::set(state->pendingSearchSelectionID, a2.id);
    typeAndWait("subject a2");
    EXPECT_EQ(state->selectedMessageIDs.get(), std::set<UUID>{a2.id});
    EXPECT_EQ(state->pendingSearchSelectionID.get(), std::nullopt);
    PropertyWriter::set(state->pendingSearchSelectionID, a1.id);
    state->endSearch(false);
    EXPECT_EQ(state->pendingSearchSelectionID.get(), std::nullopt);
}

TEST_F(SearchPanel, FailedReadsAreNotKeptAsEmpty) {
    put(alice, "a1", "t1", {"INBOX"}, 1);
    auto renameMessages = [&](const char* sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(folders.databaseFile().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    };
    renameMessages("ALTER TABLE messages RENAME TO gone");
    state->beginSearch();
    typeAndWait("a1");
    EXPECT_TRUE(state->searchThreads.get().empty());
    EXPECT_FALSE(state->searchCacheSnapshot.get());
    EXPECT_TRUE(state->recipientSuggestions("sender", {}).empty());
    EXPECT_FALSE(state->addressBookBuiltAt.get());

    // The next keystroke reads again.
    renameMessages("ALTER TABLE gone RENAME TO messages");
    typeAndWait("a1 ");
    EXPECT_EQ(state->searchThreads.get().size(), 1u);
    EXPECT_EQ(state->recipientSuggestions("sender", {}).size(), 1u);
}

}  // namespace
}  // namespace nalvo::state
