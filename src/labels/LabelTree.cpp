/*
 * Turns slash-separated label names into a sorted folder tree and reads the tree back as visible
 * rows and selections. Building takes two passes: insert grows the nodes in input order, then
 * finish sorts each level and moves it into the public type. Both visibility walks go depth first
 * and look up the same expansion keys, so they agree on which folders are open. A separate check
 * tells whether selected ids lie next to each other in a given order.
 */
#include "labels/LabelTree.h"

#include "labels/LabelDisplay.h"

#include <algorithm>
#include <memory>

namespace nalvo::ui {

namespace {

// Held by pointer while building, so insertion descends and appends in place.
struct MutableNode {
    std::string segment;
    std::string path;
    std::optional<model::MailLabel> label;
    std::vector<std::unique_ptr<MutableNode>> children;
};

// `index` must lie inside `segments`. Each call handles one level: for "A/B" the first finds or
// adds "A" among the roots, the second does the same for "B" among the children of "A", with "A"
// as parent path.
void insert(std::vector<std::unique_ptr<MutableNode>>& nodes, const std::vector<std::string>& segments,
            std::size_t index, const std::string& parentPath, const model::MailLabel& label) {
    const std::string& segment = segments[index];
    const std::string path = parentPath.empty() ? segment : parentPath + "/" + segment;
    const bool last = index + 1 == segments.size();
    // The match is exact, so "Work" and "work" become two siblings although sorting treats them as
    // equal.
    auto found = std::ranges::find_if(nodes, [&](const auto& node) { return node->segment == segment; });
    if (found == nodes.end()) {
        auto node = std::make_unique<MutableNode>();
        node->segment = segment;
        node->path = path;
        nodes.push_back(std::move(node));
        // push_back can move the vector's storage and invalidate `found`, so it is set again to
        // the new last node.
        found = std::prev(nodes.end());
    }
    // Assigning covers two cases: a folder created earlier by "A/B" gets its label when "A"
    // arrives, and a repeated path replaces the label it had.
    if (last) {
        (*found)->label = label;
    } else {
        insert((*found)->children, segments, index + 1, path, label);
    }
}

// Reorders `nodes` and moves the labels out of them, so the building tree is spent afterwards. An
// empty child list ends the recursion.
std::vector<LabelFolderNode> finish(std::vector<std::unique_ptr<MutableNode>>& nodes) {
    std::ranges::stable_sort(nodes, [](const auto& x, const auto& y) {
        return localizedCaseInsensitiveCompare(x->segment, y->segment) < 0;
    });
    std::vector<LabelFolderNode> result;
    result.reserve(nodes.size());
    for (auto& node : nodes)
        result.push_back({node->path, node->segment, std::move(node->label), finish(node->children)});
    return result;
}

}  // namespace

std::vector<LabelFolderNode> LabelTreeBuilder::build(const std::vector<model::MailLabel>& labels) {
    std::vector<std::unique_ptr<MutableNode>> roots;
    for (const auto& label : labels) {
        const auto segments = labelPathParts(label.name);
        // Names such as "" and "//" have no segments; they get no node, and insert could not index
        // them.
        if (segments.empty()) continue;
        insert(roots, segments, 0, "", label);
    }
    return finish(roots);
}

// The account part keeps equal paths of different accounts apart, so one set can hold the open
// folders of several accounts.
std::string labelExpansionKey(const UUID& accountID, const std::string& nodeID) {
    return accountID.text() + "|" + nodeID;
}

void collectVisibleLabelNodeIDs(const std::vector<LabelFolderNode>& nodes, const UUID& accountID,
                                const std::set<std::string>& expandedKeys, std::vector<std::string>& ids) {
    for (const auto& node : nodes) {
        // A folder with children has a row even without a label, and its id comes before those of
        // its descendants. A node without children needs a label to be listed.
        if (!node.children.empty()) {
            ids.push_back(node.id);
            if (expandedKeys.contains(labelExpansionKey(accountID, node.id)))
                collectVisibleLabelNodeIDs(node.children, accountID, expandedKeys, ids);
        } else if (node.label) {
            ids.push_back(node.id);
        }
    }
}

void appendVisibleLabelSelections(const std::vector<LabelFolderNode>& nodes, const UUID& accountID,
                                  const std::set<std::string>& expandedKeys,
                                  std::vector<model::MailboxSelection>& selections) {
    for (const auto& node : nodes) {
        // In contrast to the id walk, a folder without a label adds nothing for itself, yet its
        // children still follow when it is expanded.
        if (node.label) selections.push_back(model::MailboxSelection::label(accountID, node.label->gmailLabelId));
        if (!node.children.empty() && expandedKeys.contains(labelExpansionKey(accountID, node.id)))
            appendVisibleLabelSelections(node.children, accountID, expandedKeys, selections);
    }
}

std::vector<model::MailboxSelection> accountMailboxSelections(const UUID& accountID, bool show,
                                                              const std::vector<std::string>& labelIDs) {
    std::vector<model::MailboxSelection> result;
    if (!show) return result;
    for (const auto& id : labelIDs) result.push_back(model::MailboxSelection::label(accountID, id));
    return result;
}

bool isContiguousSelection(const std::set<UUID>& selected, const std::vector<UUID>& ordered) {
    if (selected.empty()) return true;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (selected.contains(ordered[i])) positions.push_back(i);
    // Fewer positions than ids means that a selected id is absent from `ordered`. Past this test
    // there is at least one position, so front and back exist.
    if (positions.size() != selected.size()) return false;
    // Positions were collected in ascending order. 2, 3, 4 span 4 - 2 + 1 = 3 for three ids and
    // pass; 2, 3, 5 span 4 and fail.
    return positions.back() - positions.front() + 1 == selected.size();
}

}  // namespace nalvo::ui
