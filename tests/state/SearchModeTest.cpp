/*
 * Drives the search state through entering and leaving search, remembering recent queries and
 * selecting results, and checks the observable properties after each step. Starting conditions are
 * mostly written straight into the properties with PropertyWriter, then the public methods run on
 * top of them. Search, mailbox list and preferences are checked together because one call can
 * change several of them: ending a search can restore the mailbox selection, and selecting a
 * message can add a recent query.
 */
#include "model/TextUtilities.h"

#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using testing::ChangeCounter;

using SearchMode = testing::MailboxStateFixture;

TEST_F(SearchMode, BeginningTwiceOnlyFocusesTheFieldAgain) {
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::account(alice.id));
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->preferences().recentSearches, {"older"});
    // These leftovers show what beginSearch resets: both flags must go back to false, while the
    // remote query must survive the call.
    PropertyWriter::set(state->search().searchSuggestionsDismissed, true);
    PropertyWriter::set(state->search().isSearchingRemotely, true);
    PropertyWriter::set(state->search().remoteSearchQuery, "kept");

    state->search().beginSearch();
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_EQ(state->search().mailboxBeforeSearch.get(), MailboxSelection::account(alice.id));
    EXPECT_EQ(state->search().searchFocusToken.get(), 1);
    EXPECT_FALSE(state->search().isSearchingRemotely.get());
    EXPECT_FALSE(state->search().searchSuggestionsDismissed.get());
    EXPECT_EQ(state->search().searchSuggestions.get().size(), 1u);  // the recent search
    EXPECT_EQ(state->search().remoteSearchQuery.get(), "kept");     // the last search's end cleared it

    PropertyWriter::set(state->search().searchQuery, "a1");
    runLocalSearch();
    ASSERT_EQ(state->search().searchThreads.get().size(), 1u);
    // The selection moves away during the search, so a second beginSearch that saved the mailbox
    // again would be caught: the saved one must stay alice's.
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::starred));
    state->search().beginSearch();
    EXPECT_EQ(state->search().searchFocusToken.get(), 2);
    EXPECT_EQ(state->search().searchQuery.get(), "a1");
    EXPECT_EQ(state->search().searchThreads.get().size(), 1u);
    EXPECT_EQ(state->search().mailboxBeforeSearch.get(), MailboxSelection::account(alice.id));

    // A new search always starts with an empty field; ending twice changes nothing more.
    state->search().endSearch(true);
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::account(alice.id));
    // The first end used up the saved mailbox, so a second endSearch(true) has nothing to restore
    // and must leave Sent selected.
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::sent));
    state->search().endSearch(true);
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::sent));
    EXPECT_FALSE(state->search().isSearchActive.get());
    PropertyWriter::set(state->search().searchQuery, "left over");
    state->search().beginSearch();
    EXPECT_EQ(state->search().searchQuery.get(), "");
    EXPECT_TRUE(state->search().searchThreads.get().empty());
}

// The list runs newest first, and the cap drops the oldest entry: after queries 1 to 11, "query
// 11" is in front, "query 2" is last and "query 1" is gone.
TEST_F(SearchMode, RecentSearchesAreCappedAtTenAndUniqueIgnoringCase) {
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    for (int i = 1; i <= 11; ++i) state->search().recordRecentSearch("query " + std::to_string(i));
    ASSERT_EQ(state->preferences().recentSearches.get().size(), 10u);
    EXPECT_EQ(state->preferences().recentSearches.get().front(), "query 11");
    EXPECT_EQ(state->preferences().recentSearches.get().back(), "query 2");

    // The query is trimmed and replaces the entry that differs only in case, so the new spelling
    // moves to the front and the size stays 10.
    state->search().recordRecentSearch("  QUERY 5 ");
    EXPECT_EQ(state->preferences().recentSearches.get().size(), 10u);
    EXPECT_EQ(state->preferences().recentSearches.get()[0], "QUERY 5");
    EXPECT_EQ(std::ranges::count_if(state->preferences().recentSearches.get(),
                                    [](const std::string& q) { return model::equalsIgnoringCase(q, "query 5"); }),
              1);
    EXPECT_EQ(storedPreferences()["nalvo.recentSearches"], nlohmann::json(state->preferences().recentSearches.get()));

    // An empty query changes nothing but is still written.
    std::filesystem::remove(folders.preferencesFile());
    // With the preferences file just removed, finding the list stored again proves that this call
    // wrote it.
    state->search().recordRecentSearch("   ");
    EXPECT_EQ(state->preferences().recentSearches.get()[0], "QUERY 5");
    EXPECT_EQ(storedPreferences()["nalvo.recentSearches"], nlohmann::json(state->preferences().recentSearches.get()));

    // With suggestions off nothing is remembered and no rows are offered.
    PropertyWriter::set(state->preferences().showSearchSuggestions, false);
    // The ten earlier entries must be gone after this call as well, not just the new query left
    // out.
    state->search().recordRecentSearch("secret");
    EXPECT_TRUE(state->preferences().recentSearches.get().empty());
    state->search().beginSearch();
    EXPECT_TRUE(state->search().searchSuggestions.get().empty());
}

TEST_F(SearchMode, SelectingResultsRecordsTheQueryOncePerAddingSelection) {
    auto a1 = put(alice, "a1", "ta1", {"INBOX"}, 10);
    auto a2 = put(alice, "a2", "ta2", {"INBOX"}, 20);
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    state->search().beginSearch();
    PropertyWriter::set(state->search().searchQuery, "snippet");
    runLocalSearch();

    // Attached after the setup, so it counts only changes made by the selections below.
    ChangeCounter recorded(state->preferences().recentSearches);
    state->mailboxList().selectMessages({a1.id}, false);
    EXPECT_EQ(recorded.changed, 1);
    EXPECT_TRUE(state->search().searchSuggestionsDismissed.get());
    // This selection adds a message too, but the query is already recorded, so the list must not
    // change a second time.
    state->mailboxList().selectMessages({a1.id, a2.id}, false);
    state->mailboxList().selectMessages({a2.id}, false);  // deselecting records nothing
    EXPECT_EQ(state->preferences().recentSearches.get(), std::vector<std::string>{"snippet"});
    EXPECT_EQ(recorded.changed, 1);

    // Choosing a mailbox ends the search without going back.
    state->mailboxList().selectMailbox(MailboxSelection(Kind::sent));
    // The saved mailbox is dropped rather than restored; otherwise it would overwrite the mailbox
    // just chosen.
    EXPECT_FALSE(state->search().isSearchActive.get());
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::sent));
    EXPECT_EQ(state->search().mailboxBeforeSearch.get(), std::nullopt);
}

}  // namespace
}  // namespace nalvo::state
