#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

using namespace nalvo;
using namespace nalvo::state;
using namespace nalvo::state::testing;

namespace {

class ListPaneOperationsTest : public AppStateFixture {
protected:
    void SetUp() override { make(); }
};

TEST_F(ListPaneOperationsTest, ShowSettingsSavesTheSelectionOnceAndClearsIt) {
    const auto a = UUID::random(), b = UUID::random();
    PropertyWriter::set(state->selectedMessageIDs, {a, b});
    PropertyWriter::set(state->lastSelectedMessageID, b);
    PropertyWriter::set(state->selectionAnchorMessageID, a);
    state->showSettings();
    EXPECT_TRUE(state->showsSettings.get());
    EXPECT_TRUE(state->selectedMessageIDs.get().empty());
    EXPECT_EQ(state->lastSelectedMessageID.get(), std::nullopt);
    EXPECT_EQ(state->selectionAnchorMessageID.get(), std::nullopt);
    ASSERT_TRUE(state->selectionBeforeSettings.get());
    EXPECT_EQ(state->selectionBeforeSettings.get()->ids, (std::set<UUID>{a, b}));
    // A second call keeps what the first saved.
    state->showSettings();
    EXPECT_EQ(state->selectionBeforeSettings.get()->ids, (std::set<UUID>{a, b}));
    EXPECT_EQ(state->selectionBeforeSettings.get()->lastID, b);
}

TEST_F(ListPaneOperationsTest, EscapeClosesThePanelThenTheSuggestionsThenTheSearch) {
    const auto trash = model::MailboxSelection(model::MailboxSelection::Kind::trash);
    PropertyWriter::set(state->mailboxSelection, model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    PropertyWriter::set(state->mailboxBeforeSearch, trash);
    PropertyWriter::set(state->isSearchActive, true);
    PropertyWriter::set(state->searchQuery, "invoice");
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->searchSuggestions, {SearchSuggestion{}});
    // The command panel over a search: Escape closes it and the search goes on.
    PropertyWriter::set(state->showsSearchPanel, true);
    PropertyWriter::set(state->searchPanelMode, SearchPanelMode::commands);

    state->escapeSearch();
    EXPECT_FALSE(state->showsSearchPanel.get());
    EXPECT_TRUE(state->isSearchActive.get());

    ASSERT_TRUE(state->showsSearchSuggestionList());
    state->escapeSearch();
    EXPECT_TRUE(state->searchSuggestionsDismissed.get());
    EXPECT_TRUE(state->isSearchActive.get());

    state->escapeSearch();
    EXPECT_FALSE(state->isSearchActive.get());
    EXPECT_EQ(state->searchQuery.get(), "");
    EXPECT_EQ(state->mailboxSelection.get(), trash);
}

}  // namespace
