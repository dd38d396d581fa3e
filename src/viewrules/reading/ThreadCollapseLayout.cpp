/*
 * Decides which messages of a conversation start open and turns a set of open messages into rows.
 * The row builder walks the messages in order, gathers neighbouring closed ones into a run, and
 * writes the run out when it meets an open message or the end of the list.
 */
#include "viewrules/reading/ThreadCollapseLayout.h"

namespace nalvo::reading::ThreadCollapseLayout {

std::string Item::id() const {
    if (const auto* expanded = std::get_if<Expanded>(&value)) return "expanded-" + expanded->messageID.text();
    if (const auto* collapsed = std::get_if<Collapsed>(&value)) return "collapsed-" + collapsed->messageID.text();
    return "folded";
}

std::unordered_set<UUID> initialOpenMessageIDs(const std::vector<model::MailMessage>& messages,
                                               const std::optional<UUID>& selectedMessageID) {
    std::unordered_set<UUID> open;
    for (const auto& message : messages) {
        if (message.isUnread) open.insert(message.id);
    }
    if (!messages.empty()) {
        // The first of several messages with the newest date wins.
        const model::MailMessage* newest = &messages.front();
        for (const auto& message : messages) {
            if (newest->sortDate() < message.sortDate()) newest = &message;
        }
        open.insert(newest->id);
    }
    // The selection is added only when it is in the list, so an ID from another conversation does
    // not enter the set.
    if (selectedMessageID) {
        for (const auto& message : messages) {
            if (message.id == *selectedMessageID) {
                open.insert(message.id);
                break;
            }
        }
    }
    return open;
}

std::vector<Item> items(const std::vector<UUID>& messageIDs, const std::unordered_set<UUID>& openMessageIDs,
                        bool showsFoldedMessages) {
    std::vector<Item> rows;
    std::vector<UUID> run;
    // A run of 3 gives three collapsed rows; a run of 5 gives its first message, a fold counting
    // 3, and its last message. An empty run adds nothing, so this may be called between two
    // neighbouring open messages.
    auto closeRun = [&] {
        if (run.size() < foldThreshold || showsFoldedMessages) {
            for (const auto& id : run) rows.push_back({Collapsed{id}});
        } else {
            rows.push_back({Collapsed{run.front()}});
            rows.push_back({Folded{static_cast<int>(run.size()) - 2}});
            rows.push_back({Collapsed{run.back()}});
        }
        run.clear();
    };
    for (const auto& id : messageIDs) {
        if (openMessageIDs.contains(id)) {
            closeRun();
            rows.push_back({Expanded{id}});
        } else {
            run.push_back(id);
        }
    }
    // Without this call the closed messages after the last open one would be lost.
    closeRun();
    return rows;
}

}  // namespace nalvo::reading::ThreadCollapseLayout
