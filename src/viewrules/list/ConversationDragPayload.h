#pragma once

#include "base/UUID.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::list {

// What a conversation drag carries: the local ids of messages, each standing for
// its whole conversation. The one format the list and the sidebar share.
struct ConversationDragPayload {
    std::vector<UUID> messageIDs;

    // The exported type's identifier; on this desktop the drag data travels under
    // `mimeType`.
    static constexpr std::string_view conversationDragType = "com.orvendalim.Nalvo.conversations";
    static constexpr std::string_view mimeType = "application/x-com.orvendalim.nalvo.conversations";

    // A compact JSON object with the one member "messageIDs": upper-case ids in order.
    std::string encode() const;
    // None unless the text is a JSON object whose "messageIDs" is an array of UUID
    // strings (other members are ignored).
    static std::optional<ConversationDragPayload> decode(std::string_view data);

    friend bool operator==(const ConversationDragPayload&, const ConversationDragPayload&) = default;
};

// The ids a drag of a row carries: the whole selection when the row was selected as
// last drawn, else the row's own id.
ConversationDragPayload dragPayloadForRow(const UUID& rowID, bool rowWasSelected, const std::set<UUID>& selectedIDs);

// The drag preview's texts: the subject, "(No Subject)" in place of an empty one, and
// the count badge, shown only for two or more.
std::string dragPreviewSubject(std::string_view subject);
std::optional<std::string> dragPreviewCountText(std::size_t count);

}  // namespace nalvo::list
