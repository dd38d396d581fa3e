/*
 * Drives two operations around the list pane: opening the settings, which saves and clears the
 * message selection, and Escape, which takes a search apart one layer at a time. The tests write
 * properties directly to reach an exact starting combination, then call the operation and read the
 * same properties back.
 */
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
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {a, b});
    PropertyWriter::set(state->mailboxList().lastSelectedMessageID, b);
    PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, a);
    state->showSettings();
    EXPECT_TRUE(state->showsSettings.get());
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), std::nullopt);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), std::nullopt);
    ASSERT_TRUE(state->mailboxList().selectionBeforeSettings.get());
    EXPECT_EQ(state->mailboxList().selectionBeforeSettings.get()->ids, (std::set<UUID>{a, b}));
    // A second call keeps what the first saved.
    state->showSettings();
    // By now the live selection is empty. Saving it again would replace {a, b} with nothing, and
    // the selection from before the settings would be lost.
    EXPECT_EQ(state->mailboxList().selectionBeforeSettings.get()->ids, (std::set<UUID>{a, b}));
    EXPECT_EQ(state->mailboxList().selectionBeforeSettings.get()->lastID, b);
}

TEST_F(ListPaneOperationsTest, EscapeClosesThePanelThenTheSuggestionsThenTheSearch) {
    const auto trash = model::MailboxSelection(model::MailboxSelection::Kind::trash);
    // The current mailbox differs from the one saved before the search, so the final check on
    // Trash passes only if ending the search restores the saved one.
    PropertyWriter::set(state->mailboxList().mailboxSelection,
                        model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    PropertyWriter::set(state->search().mailboxBeforeSearch, trash);
    PropertyWriter::set(state->search().isSearchActive, true);
    PropertyWriter::set(state->search().searchQuery, "invoice");
    PropertyWriter::set(state->preferences().showSearchSuggestions, true);
    PropertyWriter::set(state->search().searchSuggestions, {SearchSuggestion{}});
    // The command panel over a search: Escape closes it and the search goes on.
    PropertyWriter::set(state->search().showsSearchPanel, true);
    PropertyWriter::set(state->search().searchPanelMode, SearchPanelMode::commands);

    state->search().escapeSearch();
    EXPECT_FALSE(state->search().showsSearchPanel.get());
    EXPECT_TRUE(state->search().isSearchActive.get());

    // The second Escape needs a visible suggestion list to close. The preference and the single
    // suggestion set above provide it, and the list must have outlasted the first Escape.
    ASSERT_TRUE(state->search().showsSearchSuggestionList());
    state->search().escapeSearch();
    EXPECT_TRUE(state->search().searchSuggestionsDismissed.get());
    EXPECT_TRUE(state->search().isSearchActive.get());

    state->search().escapeSearch();
    EXPECT_FALSE(state->search().isSearchActive.get());
    EXPECT_EQ(state->search().searchQuery.get(), "");
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), trash);
}

}  // namespace
