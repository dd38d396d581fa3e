/*
 * Flattens dropped payloads into one id list; decoding yields an optional, so a payload that fails
 * is passed over and the rest still count.
 */
#include "viewrules/main/SidebarDrop.h"

#include "viewrules/list/ConversationDragPayload.h"

namespace nalvo::ui {

std::vector<UUID> droppedMessageIDs(const std::vector<std::string>& payloads) {
    std::vector<UUID> ids;
    for (const auto& data : payloads)
        if (auto payload = list::ConversationDragPayload::decode(data))
            ids.insert(ids.end(), payload->messageIDs.begin(), payload->messageIDs.end());
    return ids;
}

}  // namespace nalvo::ui
