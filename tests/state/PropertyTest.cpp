/*
 * Checks when an observable property announces a change, and how a property holding a task handle
 * swaps it. The tests subscribe to the signals before they write, so a log of strings records both
 * the number and the order of announcements; an announced change normally adds two entries, one
 * before the store and one after it. Writes go through PropertyWriter, because the properties
 * themselves offer no writing calls to code like this. The task test runs on a manually driven
 * scheduler and brings both tasks to their end before it returns.
 */
#include "base/ManualScheduler.h"
#include "base/Sleep.h"
#include "state/Property.h"
#include "state/TaskProperty.h"
#include "state/UndoableChange.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nalvo::state {
namespace {

// Code outside the state layer reads and observes a property but cannot write it.
template <class P>
concept WritableFromOutside = requires(P& property, typename P::Value value) {
    // One compiling call out of the three satisfies the concept, so its negation below proves that
    // all three are out of reach.
    property.set(value);
} || requires(P& property) { property.modify([](auto&) {}); } || requires(P& property) { property.raise(); };
static_assert(!WritableFromOutside<Property<int>>);
static_assert(!WritableFromOutside<Property<std::set<std::string>>>);
// Shows that reading and observing do compile from here, so the checks above do not pass merely
// because the type is unusable.
static_assert(requires(Property<int>& property) { property.get(); property.signalChanged(); });

// The handlers keep a reference to log, so the vector must live as long as the property can still
// announce.
template <class P>
void recordAnnouncements(P& property, std::vector<std::string>& log) {
    property.signalWillChange().connect([&] { log.push_back("will"); });
    property.signalChanged().connect([&] { log.push_back("did"); });
}

TEST(Property, AnEqualValueIsStoredSilentlyAndADifferentOneAnnouncedAroundTheStore) {
    Property<std::string> property{"a"};
    std::vector<std::string> log;
    // Reading the property inside the handlers shows which value is visible at that moment: a
    // before the store, b after it.
    property.signalWillChange().connect([&] { log.push_back("will:" + property.get()); });
    property.signalChanged().connect([&] { log.push_back("did:" + property.get()); });

    EXPECT_FALSE(PropertyWriter::set(property, "a"));
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(PropertyWriter::set(property, "b"));
    EXPECT_EQ(log, (std::vector<std::string>{"will:a", "did:b"}));
}

TEST(Property, TheStoreStepRunsOnEveryAssignmentBeforeTheChangeIsComplete) {
    Property<int> property{1};
    std::vector<std::string> log;
    // An equal value still reaches the store step and only the announcement is left out: writing 1
    // over 1 logs store:1 alone, writing 2 logs its store and then did.
    PropertyWriter::setStoreStep(property, [&](const int& value) { log.push_back("store:" + std::to_string(value)); });
    property.signalChanged().connect([&] { log.push_back("did"); });

    PropertyWriter::set(property, 1);
    PropertyWriter::set(property, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"store:1", "store:2", "did"}));
}

TEST(Property, InPlaceEditsAndRaisedTokensAlwaysAnnounce) {
    Property<std::set<std::string>> set;
    Property<std::int64_t> token{0};
    std::vector<std::string> setLog, tokenLog;
    recordAnnouncements(set, setLog);
    recordAnnouncements(token, tokenLog);

    PropertyWriter::modify(set, [](auto& members) { members.insert("x"); });
    PropertyWriter::modify(set, [](auto& members) { members.insert("x"); });  // no effect, still an edit
    PropertyWriter::raise(token);
    PropertyWriter::raise(token);

    // Two writes with two entries each give 4 per log; raising twice from 0 leaves the token at 2.
    EXPECT_EQ(setLog.size(), 4u);
    EXPECT_EQ(tokenLog.size(), 4u);
    EXPECT_EQ(token.get(), 2);
}

TEST(Property, CollectionsCompareByValue) {
    Property<std::map<std::string, std::set<int>>> property{{{"a", {1, 2}}}};
    std::vector<std::string> log;
    recordAnnouncements(property, log);

    PropertyWriter::set(property, {{"a", {2, 1}}});  // same set, other insertion order
    EXPECT_TRUE(log.empty());
    PropertyWriter::set(property, {{"a", {2}}});
    EXPECT_EQ(log.size(), 2u);
}

TEST(Property, ValuesWithoutEqualityAnnounceEveryAssignment) {
    struct Opaque {};
    // Opaque has no equality operator, so nothing can tell that a value is unchanged, and even
    // nullopt over nullopt announces.
    Property<std::optional<Opaque>, NoEquality> property;
    std::vector<std::string> log;
    recordAnnouncements(property, log);
    PropertyWriter::set(property, std::nullopt);
    PropertyWriter::set(property, std::nullopt);
    EXPECT_EQ(log.size(), 4u);
}

TEST(Property, AnUndoableChangeIsTheSameChangeWhileItsIdIs) {
    UndoableChange first{UUID::random(), UndoableChange::Trash{}, "Archived", {}};
    // The copy keeps the id, so the new title alone does not count as a change.
    UndoableChange retitled = first;
    retitled.title = "Moved to Trash";
    Property<std::optional<UndoableChange>> pending{first};
    std::vector<std::string> log;
    recordAnnouncements(pending, log);

    PropertyWriter::set(pending, retitled);
    EXPECT_TRUE(log.empty());
    UndoableChange other = first;
    other.id = UUID::random();
    PropertyWriter::set(pending, other);
    EXPECT_EQ(log.size(), 2u);
}

// Nothing here advances the clock by an hour, so this task stays suspended until it is cancelled.
Task<void> sleepLong() { co_await sleepFor(std::chrono::hours(1)); }

TEST(TaskProperty, HandlesCompareByIdentityAndTheOldTaskIsCancelledBeforeReplacement) {
    ManualScheduler scheduler;
    ScopedScheduler scope(scheduler);
    TaskProperty property;
    std::vector<std::string> log;
    recordAnnouncements(property, log);

    TaskHandle first = spawn(scheduler, sleepLong());
    replaceTask(property, first);
    EXPECT_EQ(log.size(), 2u);

    replaceTask(property, first);  // the same task again: nothing happens
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(first.isCancelled());

    TaskHandle second = spawn(scheduler, sleepLong());
    replaceTask(property, second);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_EQ(log.size(), 4u);
    // Cancellation is visible at once, but the coroutine needs further scheduler turns to finish.
    scheduler.runUntil([&] { return first.isDone(); });

    second.cancel();
    scheduler.runUntil([&] { return second.isDone(); });
}

}  // namespace
}  // namespace nalvo::state
