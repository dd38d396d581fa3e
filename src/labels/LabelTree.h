#pragma once

#include "base/UUID.h"
#include "model/MailLabel.h"
#include "model/MailboxSelection.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::ui {

// One folder of an account's label tree. `id` is the path from the root ("A/B");
// a folder that exists only because a deeper label passes through it has no label.
struct LabelFolderNode {
    std::string id;
    std::string segment;
    std::optional<model::MailLabel> label;
    std::vector<LabelFolderNode> children;

    friend bool operator==(const LabelFolderNode&, const LabelFolderNode&) = default;
};

namespace LabelTreeBuilder {
// The sorted top-level nodes of the labels' "/"-separated names. Of two labels
// with the same path the later one keeps the node; siblings sort by a localized,
// case-insensitive comparison that keeps input order for equal names.
std::vector<LabelFolderNode> build(const std::vector<model::MailLabel>& labels);
}  // namespace LabelTreeBuilder

// The key of a folder in the expanded set: account UUID (upper case), "|", node id.
std::string labelExpansionKey(const UUID& accountID, const std::string& nodeID);

// Appends the ids of the nodes that show a row, depth first, entering only
// expanded folders.
void collectVisibleLabelNodeIDs(const std::vector<LabelFolderNode>& nodes, const UUID& accountID,
                                const std::set<std::string>& expandedKeys, std::vector<std::string>& ids);

// Appends the selectable label mailboxes in the order the sidebar shows them.
void appendVisibleLabelSelections(const std::vector<LabelFolderNode>& nodes, const UUID& accountID,
                                  const std::set<std::string>& expandedKeys,
                                  std::vector<model::MailboxSelection>& selections);

// The per-account mailbox rows: none when switched off or without ids.
std::vector<model::MailboxSelection> accountMailboxSelections(const UUID& accountID, bool show,
                                                              const std::vector<std::string>& labelIDs);

// True when every selected id is in `ordered` and they form one unbroken run.
bool isContiguousSelection(const std::set<UUID>& selected, const std::vector<UUID>& ordered);

}  // namespace nalvo::ui
