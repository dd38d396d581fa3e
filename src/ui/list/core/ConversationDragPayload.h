#pragma once

#include "base/UUID.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::ui {

// What a drag of conversations out of the message list carries: local message ids,
// each standing for its whole conversation.
struct ConversationDragPayload {
    // The exported type of the payload, and the MIME type it travels under here.
    static constexpr std::string_view conversationDragType = "com.orvendalim.Nalvo.conversations";
    static constexpr std::string_view mimeType = "application/x-com.orvendalim.nalvo.conversations";

    std::vector<UUID> messageIDs;

    // Compact JSON: {"messageIDs":["UPPER-CASE-UUID",...]} in order.
    std::string encode() const;
    // Requires an object with a "messageIDs" array of UUID texts; none otherwise.
    static std::optional<ConversationDragPayload> decode(std::string_view data);

    friend bool operator==(const ConversationDragPayload&, const ConversationDragPayload&) = default;
};

}  // namespace nalvo::ui
