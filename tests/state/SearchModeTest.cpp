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
    PropertyWriter::set(state->mailboxSelection, MailboxSelection::account(alice.id));
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->preferences().recentSearches, {"older"});
    PropertyWriter::set(state->searchSuggestionsDismissed, true);
    PropertyWriter::set(state->isSearchingRemotely, true);
    PropertyWriter::set(state->remoteSearchQuery, "kept");

    state->beginSearch();
    EXPECT_TRUE(state->isSearchActive.get());
    EXPECT_EQ(state->mailboxBeforeSearch.get(), MailboxSelection::account(alice.id));
    EXPECT_EQ(state->searchFocusToken.get(), 1);
    EXPECT_FALSE(state->isSearchingRemotely.get());
    EXPECT_FALSE(state->searchSuggestionsDismissed.get());
    EXPECT_EQ(state->searchSuggestions.get().size(), 1u);  // the recent search
    EXPECT_EQ(state->remoteSearchQuery.get(), "kept");     // the last search's end cleared it

    PropertyWriter::set(state->searchQuery, "a1");
    runLocalSearch();
    ASSERT_EQ(state->searchThreads.get().size(), 1u);
    PropertyWriter::set(state->mailboxSelection, MailboxSelection(Kind::starred));
    state->beginSearch();
    EXPECT_EQ(state->searchFocusToken.get(), 2);
    EXPECT_EQ(state->searchQuery.get(), "a1");
    EXPECT_EQ(state->searchThreads.get().size(), 1u);
    EXPECT_EQ(state->mailboxBeforeSearch.get(), MailboxSelection::account(alice.id));

    // A new search always starts with an empty field; ending twice changes nothing more.
    state->endSearch(true);
    EXPECT_EQ(state->mailboxSelection.get(), MailboxSelection::account(alice.id));
    PropertyWriter::set(state->mailboxSelection, MailboxSelection(Kind::sent));
    state->endSearch(true);
    EXPECT_EQ(state->mailboxSelection.get(), MailboxSelection(Kind::sent));
    EXPECT_FALSE(state->isSearchActive.get());
    PropertyWriter::set(state->searchQuery, "left over");
    state->beginSearch();
    EXPECT_EQ(state->searchQuery.get(), "");
    EXPECT_TRUE(state->searchThreads.get().empty());
}

TEST_F(SearchMode, RecentSearchesAreCappedAtTenAndUniqueIgnoringCase) {
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    for (int i = 1; i <= 11; ++i) state->recordRecentSearch("query " + std::to_string(i));
    ASSERT_EQ(state->preferences().recentSearches.get().size(), 10u);
    EXPECT_EQ(state->preferences().recentSearches.get().front(), "query 11");
    EXPECT_EQ(state->preferences().recentSearches.get().back(), "query 2");

    state->recordRecentSearch("  QUERY 5 ");
    EXPECT_EQ(state->preferences().recentSearches.get().size(), 10u);
    EXPECT_EQ(state->preferences().recentSearches.get()[0], "QUERY 5");
    EXPECT_EQ(std::ranges::count_if(state->preferences().recentSearches.get(),
                                    [](const std::string& q) { return model::equalsIgnoringCase(q, "query 5"); }),
              1);
    EXPECT_EQ(storedPreferences()["nalvo.recentSearches"], nlohmann::json(state->preferences().recentSearches.get()));

    // An empty query changes nothing but is still written.
    std::filesystem::remove(folders.preferencesFile());
    state->recordRecentSearch("   ");
    EXPECT_EQ(state->preferences().recentSearches.get()[0], "QUERY 5");
    EXPECT_EQ(storedPreferences()["nalvo.recentSearches"], nlohmann::json(state->preferences().recentSearches.get()));

    // With suggestions off nothing is remembered and no rows are offered.
    PropertyWriter::set(state->preferences().showSearchSuggestions, false);
    state->recordRecentSearch("secret");
    EXPECT_TRUE(state->preferences().recentSearches.get().empty());
    state->beginSearch();
    EXPECT_TRUE(state->searchSuggestions.get().empty());
}

TEST_F(SearchMode, SelectingResultsRecordsTheQueryOncePerAddingSelection) {
    auto a1 = put(alice, "a1", "ta1", {"INBOX"}, 10);
    auto a2 = put(alice, "a2", "ta2", {"INBOX"}, 20);
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    state->beginSearch();
    PropertyWriter::set(state->searchQuery, "snippet");
    runLocalSearch();

    ChangeCounter recorded(state->preferences().recentSearches);
    state->selectMessages({a1.id}, false);
    EXPECT_EQ(recorded.changed, 1);
    EXPECT_TRUE(state->searchSuggestionsDismissed.get());
    state->selectMessages({a1.id, a2.id}, false);
    state->selectMessages({a2.id}, false);  // deselecting records nothing
    EXPECT_EQ(state->preferences().recentSearches.get(), std::vector<std::string>{"snippet"});
    EXPECT_EQ(recorded.changed, 1);

    // Choosing a mailbox ends the search without going back.
    state->selectMailbox(MailboxSelection(Kind::sent));
    EXPECT_FALSE(state->isSearchActive.get());
    EXPECT_EQ(state->mailboxSelection.get(), MailboxSelection(Kind::sent));
    EXPECT_EQ(state->mailboxBeforeSearch.get(), std::nullopt);
}

}  // namespace
}  // namespace nalvo::state
