#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nalvo::state {
namespace {

// The local search as the user types on: a longer query looks only among what the
// shorter one found, and the texts matched are those of the snapshot searched.
class LocalSearch : public testing::MailboxStateFixture {
protected:
    std::vector<std::string> found(const std::string& query) {
        state->search().updateSearchQuery(query);
        finishLocalSearch();
        std::vector<std::string> ids;
        for (const auto& thread : state->search().searchThreads.get())
            for (const auto& message : thread.messages) ids.push_back(message.gmailMessageId);
        std::ranges::sort(ids);
        return ids;
    }

    void retitle(model::MailMessage message, const std::string& subject) {
        message.subject = subject;
        state->messageStore().upsertMessage(message);
    }
};

using IDs = std::vector<std::string>;

TEST_F(LocalSearch, TypingOnFindsWhatTheWholeSnapshotWould) {
    auto report = put(alice, "report", "t1", {"INBOX"}, 1);
    auto trip = put(alice, "trip", "t2", {"INBOX"}, 2);
    auto trashed = put(alice, "trashed", "t3", {"TRASH"}, 3);
    retitle(report, "Alpha report");
    retitle(trip, "Alpine trip");
    // Only a query that asks for the Trash looks there.
    retitle(trashed, "alpaca in:trash");
    state->search().beginSearch();

    EXPECT_EQ(found("al"), (IDs{"report", "trip"}));
    EXPECT_EQ(found("alp"), (IDs{"report", "trip"}));
    EXPECT_EQ(found("alp in:trash"), (IDs{"trashed"}));
    EXPECT_EQ(found("alpi"), (IDs{"trip"}));
    // Back to a broader query: the whole snapshot again.
    EXPECT_EQ(found("a"), (IDs{"report", "trip"}));
}

TEST_F(LocalSearch, AChangedMessageIsFoundByItsNewTextsOnly) {
    auto trip = put(alice, "trip", "t2", {"INBOX"}, 2);
    retitle(trip, "Alpine trip");
    put(alice, "misc", "t1", {"INBOX"}, 1);
    state->search().beginSearch();
    EXPECT_EQ(found("alp"), (IDs{"trip"}));

    // The store changes between two keys. The fresh snapshot's texts decide, and the
    // shorter query's match in the old one says nothing of the new one, where an older
    // message now matches.
    retitle(trip, "Omega trip");
    auto older = put(alice, "older", "t4", {"INBOX"}, 0);
    retitle(older, "Alpine lodge");
    EXPECT_EQ(found("alpi"), (IDs{"older"}));
    EXPECT_EQ(found("omega"), (IDs{"trip"}));

    // A snapshot put in place otherwise is searched with its own texts as well.
    auto changed = *state->search().searchCacheSnapshot.get();
    for (auto& message : changed)
        if (message.gmailMessageId == "older") message.subject = "Zeta lodge";
    PropertyWriter::set(state->search().searchCacheSnapshot,
                        std::make_shared<const std::vector<model::MailMessage>>(std::move(changed)));
    EXPECT_EQ(found("zeta"), (IDs{"older"}));
    EXPECT_EQ(found("alpine"), IDs{});
}

}  // namespace
}  // namespace nalvo::state
