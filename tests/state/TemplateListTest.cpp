/*
 * Checks that edits to the template list show up in memory and in the stored preferences at once,
 * in the same order. Tests edit through templateList(), then compare the live names with those
 * decoded afresh from storage. No scheduler step lies between edit and comparison, so a delayed
 * write would fail.
 */
#include "AppStateFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::state::testing {
namespace {

class TemplateListTest : public AppStateFixture {
protected:
    // The names as another reader of the preferences file sees them now.
    std::vector<std::string> storedNames() {
        // The preference holds the whole list as one encoded string, so it has to be decoded
        // before the names can be read.
        const auto stored = MailTemplate::decodeTemplates(storedPreferences()["nalvo.templates"].get<std::string>());
        std::vector<std::string> names;
        for (const auto& t : stored.value()) names.push_back(t.name);
        return names;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& t : state->templateList().templates()) out.push_back(t.name);
        return out;
    }
    // Sets only the name; the id stays as MailTemplate creates it, and the tests find, replace and
    // remove by that id.
    MailTemplate named(std::string name) {
        MailTemplate t;
        t.name = std::move(name);
        return t;
    }
};

TEST_F(TemplateListTest, EditsKeepInsertionOrderAndAreStoredAtOnce) {
    make();
    auto& list = state->templateList();
    ChangeCounter counter(state->preferences().templates);
    const auto a = named("A"), b = named("B"), c = named("C");

    // Each step works on the list the previous one left, so the order of the rows matters. The
    // edits are stored as functions so that they run inside the loop, not while the table is
    // built.
    const struct {
        const char* step;
        std::function<void()> edit;
        std::vector<std::string> expected;
    } steps[] = {
        {"append three", [&] { list.append(a); list.append(b); list.append(c); }, {"A", "B", "C"}},
        {"rename the middle one", [&] { auto t = *list.find(b.id); t.name = "B2"; EXPECT_TRUE(list.replace(t)); },
         {"A", "B2", "C"}},
        {"delete the first", [&] { list.remove(a.id); }, {"B2", "C"}},
        {"append after a deletion goes last", [&] { list.append(named("D")); }, {"B2", "C", "D"}},
        {"delete the last", [&] { list.remove(list.templates().back().id); }, {"B2", "C"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.edit();
        EXPECT_EQ(names(), s.expected);
        EXPECT_EQ(storedNames(), s.expected);
    }
    // One change for each edit: three appends, the rename, the first deletion, the append of D and
    // the last deletion make 7.
    EXPECT_EQ(counter.changed, 7);
}

TEST_F(TemplateListTest, AnEditOfARemovedTemplateDoesNotBringItBack) {
    make();
    auto& list = state->templateList();
    auto kept = named("kept");
    list.append(kept);
    auto gone = named("gone");
    list.append(gone);
    list.remove(gone.id);
    // The local copy still carries the removed id, as an editor left open would. With no entry of
    // that id, replace returns false and adds nothing.
    gone.name = "edited late";
    EXPECT_FALSE(list.replace(gone));
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
    EXPECT_EQ(storedNames(), std::vector<std::string>{"kept"});
}

TEST_F(TemplateListTest, DuplicateIdsEditTheFirstAndDeleteAll) {
    auto first = named("first");
    auto twin = named("twin");
    // The shared id puts two entries under one key, with another template between them to show
    // that order is kept.
    twin.id = first.id;
    auto other = named("other");
    // Written before make, so that the state loads the duplicates at start.
    writePreferences({{"nalvo.templates", MailTemplate::encodeTemplates({first, other, twin})}});
    make();
    auto& list = state->templateList();
    EXPECT_EQ(list.find(first.id)->name, "first");
    first.name = "renamed";
    list.replace(first);
    EXPECT_EQ(names(), (std::vector<std::string>{"renamed", "other", "twin"}));
    list.remove(first.id);
    EXPECT_EQ(names(), std::vector<std::string>{"other"});
    EXPECT_EQ(storedNames(), std::vector<std::string>{"other"});
}

TEST_F(TemplateListTest, ShortcutSwitchIsStored) {
    make();
    state->templateList().setShortcutsEnabled(true);
    EXPECT_TRUE(state->preferences().templateShortcuts.get());
    EXPECT_EQ(storedPreferences()["nalvo.templateShortcuts"], true);
    state->templateList().setShortcutsEnabled(false);
    // Turning the switch off stores an explicit false; a missing key would read as null and not
    // compare equal.
    EXPECT_EQ(storedPreferences()["nalvo.templateShortcuts"], false);
}

}  // namespace
}  // namespace nalvo::state::testing
