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
    state->search().beginSearch();
    EXPECT_EQ(found("alp"), (IDs{"trip"}));

    // The store changes between two keys: the fresh snapshot's texts decide, and what
    // the shorter query found in the old one does not bound the longer one.
    retitle(trip, "Omega trip");
    auto newer = put(alice, "newer", "t4", {"INBOX"}, 4);
    retitle(newer, "Alpine lodge");
    EXPECT_EQ(found("alpi"), (IDs{"newer"}));
    EXPECT_EQ(found("omega"), (IDs{"trip"}));
    EXPECT_EQ(found("alpine"), (IDs{"newer"}));
}

}  // namespace
}  // namespace nalvo::state
