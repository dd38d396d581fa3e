/*
 * Checks how flat label names with slashes become a folder tree, and how that tree is flattened
 * again into the rows a user can see. Trees are compared through a compact text form, so one
 * string covers ids, names, labels and nesting. Visibility depends on a set of expansion keys that
 * combine account and path, and the row ids and the selectable labels are gathered from the same
 * tree. The last test covers an account's mailbox rows and whether selected accounts lie next to
 * each other.
 */
#include "labels/LabelTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace nalvo::ui {
namespace {

// No account is set: the tree functions below are handed the account separately.
model::MailLabel label(const std::string& id, const std::string& name) {
    model::MailLabel result;
    result.gmailLabelId = id;
    result.name = name;
    result.type = "user";
    return result;
}

// "id[label]{children}" of a tree, for compact expectations.
std::string shape(const std::vector<LabelFolderNode>& nodes) {
    // Brackets appear only for a node with a label of its own, so a folder that exists merely as
    // part of a path reads like "A(A){...}". Siblings are written in stored order, which lets the
    // comparison check sorting too.
    std::string text;
    for (const auto& node : nodes) {
        if (!text.empty()) text += " ";
        text += node.id + "(" + node.segment + ")";
        if (node.label) text += "[" + node.label->gmailLabelId + "]";
        if (!node.children.empty()) text += "{" + shape(node.children) + "}";
    }
    return text;
}

// When "Clients/Acme" comes first, the folder "Clients" is made without a label, and label L2 must
// later attach to that same node instead of adding a second one.
TEST(LabelTreeBuilder, BuildsFoldersFromPathsInAnyOrder) {
    const std::vector<model::MailLabel> labels = {label("L1", "Clients/Acme"), label("L2", "Clients"),
                                                  label("L3", "Clients/Beta/2024")};
    std::vector<std::size_t> order(labels.size());
    // next_permutation ends after the last ordering, so starting from the sorted 0, 1, 2 is what
    // makes the loop visit all six.
    std::iota(order.begin(), order.end(), 0);
    do {
        std::vector<model::MailLabel> input;
        for (auto i : order) input.push_back(labels[i]);
        EXPECT_EQ(shape(LabelTreeBuilder::build(input)),
                  "Clients(Clients)[L2]{Clients/Acme(Acme)[L1] Clients/Beta(Beta){Clients/Beta/2024(2024)[L3]}}");
    } while (std::next_permutation(order.begin(), order.end()));
}

// Covers names with empty pieces, several labels for one path, and sorting. "A//B", "/A/B/" and
// "A/B" all reduce to the path A/B, so they share one node and the last of them, L3, keeps it.
// "Work" and "work" stay separate folders although they are equal for sorting.
TEST(LabelTreeBuilder, Cases) {
    struct Case {
        const char* name;
        std::vector<model::MailLabel> labels;
        std::string expected;
    } cases[] = {
        {"empty input", {}, ""},
        {"name of slashes only and empty name are skipped", {label("L1", "/"), label("L2", ""), label("L3", "//")}, ""},
        {"empty pieces dropped; the later label keeps the node",
         {label("L1", "A//B"), label("L2", "/A/B/"), label("L3", "A/B")},
         "A(A){A/B(B)[L3]}"},
        {"case-insensitive sort keeps input order of equals, Alpha first",
         {label("L1", "beta"), label("L2", "Alpha"), label("L3", "alpha")},
         "Alpha(Alpha)[L2] alpha(alpha)[L3] beta(beta)[L1]"},
        {"case-insensitive sort keeps input order of equals, alpha first",
         {label("L1", "beta"), label("L3", "alpha"), label("L2", "Alpha")},
         "alpha(alpha)[L3] Alpha(Alpha)[L2] beta(beta)[L1]"},
        {"segments match exactly, children sorted too",
         {label("L1", "Work/zeta"), label("L2", "Work/Beta"), label("L3", "work/x")},
         "Work(Work){Work/Beta(Beta)[L2] Work/zeta(zeta)[L1]} work(work){work/x(x)[L3]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(LabelTreeBuilder::build(c.labels)), c.expected);
    }
}

// A node's children are visible only if its key is in the expanded set.
TEST(LabelTree, VisibleRowsFollowExpansionPerAccount) {
    const auto tree = LabelTreeBuilder::build({label("L1", "Clients/Acme"), label("L2", "Clients"),
                                               label("L3", "Clients/Beta/2024"), label("L4", "Zed")});
    const UUID a = UUID::random(), b = UUID::random();
    auto ids = [&](const std::set<std::string>& expanded, const UUID& account) {
        std::vector<std::string> result;
        // Fills the vector passed in, so each call here starts with a fresh one.
        collectVisibleLabelNodeIDs(tree, account, expanded, result);
        return result;
    };
    auto selections = [&](const std::set<std::string>& expanded) {
        std::vector<model::MailboxSelection> result;
        appendVisibleLabelSelections(tree, a, expanded, result);
        std::vector<std::string> labelIDs;
        // Dereferenced unchecked: each selection gathered from the tree has to be a label
        // selection.
        for (const auto& s : result) labelIDs.push_back(*s.gmailLabelID());
        return labelIDs;
    };
    using Strings = std::vector<std::string>;
    // Nothing is expanded, so just the top level shows.
    EXPECT_EQ(ids({}, a), (Strings{"Clients", "Zed"}));
    EXPECT_EQ(selections({}), (Strings{"L2", "L4"}));

    const std::set<std::string> clients = {labelExpansionKey(a, "Clients")};
    // Clients/Beta is visible but itself still shut, so its child 2024 is absent.
    EXPECT_EQ(ids(clients, a), (Strings{"Clients", "Clients/Acme", "Clients/Beta", "Zed"}));
    EXPECT_EQ(ids(clients, b), (Strings{"Clients", "Zed"}));  // the same path of another account stays shut
    EXPECT_EQ(selections(clients), (Strings{"L2", "L1", "L4"}));  // a folder without a label adds nothing

    // The deepest row needs both of its ancestors expanded.
    const std::set<std::string> all = {labelExpansionKey(a, "Clients"), labelExpansionKey(a, "Clients/Beta")};
    EXPECT_EQ(ids(all, a), (Strings{"Clients", "Clients/Acme", "Clients/Beta", "Clients/Beta/2024", "Zed"}));
    EXPECT_EQ(selections(all), (Strings{"L2", "L1", "L3", "L4"}));
    // The key is the upper-case UUID text.
    EXPECT_EQ(labelExpansionKey(a, "X/Y"), a.text() + "|X/Y");
}

// Mailbox rows come out only when the flag is true and there are ids to show; they follow the
// order of those ids.
TEST(LabelTree, AccountMailboxSelectionsAndContiguity) {
    const UUID account = UUID::random();
    EXPECT_TRUE(accountMailboxSelections(account, false, {"STARRED"}).empty());
    EXPECT_TRUE(accountMailboxSelections(account, true, {}).empty());
    const auto rows = accountMailboxSelections(account, true, {"STARRED", "TRASH"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], model::MailboxSelection::label(account, "TRASH"));

    const UUID x = UUID::random(), y = UUID::random(), z = UUID::random(), stranger = UUID::random();
    // Contiguity is judged by positions in this list. {y, z} are neighbours, while {x, z} leave
    // out y between them. An account that isn't in the list makes the answer false, and an empty
    // selection counts as contiguous.
    const std::vector<UUID> order = {x, y, z};
    struct Case {
        std::set<UUID> selected;
        bool expected;
    } cases[] = {{{}, true}, {{y}, true}, {{y, z}, true}, {{x, z}, false}, {{x, stranger}, false}};
    for (const auto& c : cases) EXPECT_EQ(isContiguousSelection(c.selected, order), c.expected);
}

}  // namespace
}  // namespace nalvo::ui
