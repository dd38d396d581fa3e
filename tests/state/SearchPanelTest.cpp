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
        state->search().updateSearchQuery(query);
        finishLocalSearch();
    }
};

TEST_F(SearchPanel, RowsNumberSuggestionsThenTheClearRowThenMail) {
    for (int i = 1; i <= 7; ++i) put(alice, "a" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, i);
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->preferences().recentSearches, {"subject a1 old"});
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::account(alice.id));

    state->search().openSearchPanel();
    EXPECT_TRUE(state->search().showsSearchPanel.get());
    EXPECT_EQ(state->search().searchFocusToken.get(), 2);  // the search began, then the field was asked for
    typeAndWait("subject a");
    // One recent search and three subjects, then the clear row, then six of seven conversations.
    ASSERT_EQ(state->search().searchSuggestions.get().size(), 4u);
    EXPECT_TRUE(state->search().isShowingSearchSuggestions());
    EXPECT_EQ(state->search().searchSuggestionRowCount(), 4);
    EXPECT_EQ(state->search().searchThreads.get().size(), 7u);
    EXPECT_EQ(state->search().searchPanelMailResults().size(), 6u);

    // Arrows: into the rows, down to the end, and back up into the field.
    EXPECT_TRUE(state->search().moveSearchPanelHighlight(-1));
    EXPECT_EQ(state->search().searchPanelHighlight.get(), std::nullopt);
    state->search().moveSearchPanelHighlight(5);
    EXPECT_EQ(state->search().searchPanelHighlight.get(), 0);
    state->search().moveSearchPanelHighlight(100);
    EXPECT_EQ(state->search().searchPanelHighlight.get(), 10);
    state->search().moveSearchPanelHighlight(-11);
    EXPECT_EQ(state->search().searchPanelHighlight.get(), std::nullopt);

    // Row 5 is the first mail row: it closes the panel and selects that conversation.
    const UUID first = state->search().searchPanelMailResults()[0].messages.front().id;
    state->search().activatePanelRow(5);
    EXPECT_FALSE(state->search().showsSearchPanel.get());
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{first});
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);
    EXPECT_TRUE(state->search().searchSuggestionsDismissed.get());
    EXPECT_EQ(state->preferences().recentSearches.get().front(), "subject a");

    // Row 4 is the clear row.
    state->search().openSearchPanel();
    typeAndWait("subject a");
    state->search().activatePanelRow(4);
    EXPECT_TRUE(state->preferences().recentSearches.get().empty());
    EXPECT_FALSE(state->search().isShowingSearchSuggestions());
    EXPECT_EQ(state->search().searchSuggestionRowCount(), std::nullopt);

    // A suggestion row runs its query and records it.
    const auto subject = state->search().searchSuggestions.get()[0];
    ASSERT_EQ(subject.kind, SearchSuggestion::Kind::subject);
    state->search().activatePanelRow(0);
    EXPECT_EQ(state->search().searchQuery.get(), subject.query);
    EXPECT_EQ(state->preferences().recentSearches.get(), std::vector<std::string>{subject.query});
    EXPECT_TRUE(state->search().searchSuggestionsDismissed.get());
}

TEST_F(SearchPanel, ReturnAndEscape) {
    put(alice, "a1", "t1", {"INBOX"}, 1);
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::starred));

    // Return with nothing highlighted keeps a non-empty search in the list.
    state->search().openSearchPanel();
    typeAndWait("abc");
    state->search().activateHighlightedPanelItem();
    EXPECT_FALSE(state->search().showsSearchPanel.get());
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_EQ(state->preferences().recentSearches.get(), std::vector<std::string>{"abc"});

    // Esc: the suggestion list first, then the search.
    typeAndWait("ab");
    ASSERT_TRUE(state->search().showsSearchSuggestionList());
    state->search().escapeSearch();
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_FALSE(state->search().showsSearchSuggestionList());
    state->search().escapeSearch();
    EXPECT_FALSE(state->search().isSearchActive.get());
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::starred));

    // Return with an empty query ends the search and shows the mailbox from before.
    state->search().openSearchPanel();
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::sent));
    state->search().activateHighlightedPanelItem();
    EXPECT_FALSE(state->search().isSearchActive.get());
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::starred));

    // Esc in commands mode only closes the panel; the search goes on.
    state->search().openSearchPanel();
    typeAndWait("a1");
    state->search().openCommandPanel();
    EXPECT_EQ(state->search().searchPanelMode.get(), SearchPanelMode::commands);
    EXPECT_EQ(state->search().searchPanelHighlight.get(), 0);
    state->search().escapeSearch();
    EXPECT_FALSE(state->search().showsSearchPanel.get());
    EXPECT_EQ(state->search().searchPanelMode.get(), SearchPanelMode::search);
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_EQ(state->search().searchQuery.get(), "a1");

    // Without accounts neither panel opens.
    state->search().endSearch(true);
    PropertyWriter::set(state->accountList().accounts, {});
    state->search().openSearchPanel();
    state->search().openCommandPanel();
    EXPECT_FALSE(state->search().showsSearchPanel.get());
    EXPECT_FALSE(state->search().isSearchActive.get());
}

TEST_F(SearchPanel, ResultsKeepOnlySelectedMessagesTheyHoldAndListsFilterTogether) {
    const auto a1 = put(alice, "a1", "t1", {"INBOX"}, 1);
    const auto a2 = put(alice, "a2", "t2", {"INBOX"}, 2);
    state->mailboxList().reloadMailbox();
    state->search().beginSearch();
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {a1.id, a2.id});
    PropertyWriter::set(state->mailboxList().lastSelectedMessageID, a2.id);
    PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, a2.id);
    typeAndWait("subject a1");
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{a1.id});
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), a1.id);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), a1.id);
    EXPECT_TRUE(state->search().searchResultsContainMessage(a1.id));
    EXPECT_FALSE(state->search().searchResultsContainMessage(a2.id));

    // Removing conversations takes them out of the list and the results at once.
    ASSERT_FALSE(state->mailboxList().threads.get().empty());
    const std::set<std::string> removed{key(alice, "t1")};
    state->search().filterThreadLists(
        [&](const model::MailThread& t) { return SearchState::threadNotInKeySet(t, removed); });
    EXPECT_TRUE(state->search().searchThreads.get().empty());
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), std::vector<std::string>{key(alice, "t2")});

    // A pending message is selected once a result set holds it; ending clears it.
    PropertyWriter::set(state->search().pendingSearchSelectionID, a2.id);
    typeAndWait("subject a2");
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{a2.id});
    EXPECT_EQ(state->search().pendingSearchSelectionID.get(), std::nullopt);
    PropertyWriter::set(state->search().pendingSearchSelectionID, a1.id);
    state->search().endSearch(false);
    EXPECT_EQ(state->search().pendingSearchSelectionID.get(), std::nullopt);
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
    state->search().beginSearch();
    typeAndWait("a1");
    EXPECT_TRUE(state->search().searchThreads.get().empty());
    EXPECT_FALSE(state->search().searchCacheSnapshot.get());
    EXPECT_TRUE(state->search().recipientSuggestions("sender", {}).empty());
    EXPECT_FALSE(state->search().addressBookBuiltAt.get());

    // The next keystroke reads again.
    renameMessages("ALTER TABLE gone RENAME TO messages");
    typeAndWait("a1 ");
    EXPECT_EQ(state->search().searchThreads.get().size(), 1u);
    EXPECT_EQ(state->search().recipientSuggestions("sender", {}).size(), 1u);
}

}  // namespace
}  // namespace nalvo::state
