/*
 * Converts a drag's message ids to JSON text and back; decoding is all or nothing, so one bad
 * entry rejects the whole payload.
 */
#include "ui/list/core/ConversationDragPayload.h"

#include <nlohmann/json.hpp>

namespace nalvo::ui {

std::string ConversationDragPayload::encode() const {
    // Made explicitly as an array so that no ids encode as [] and not null, which decode would
    // refuse.
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& id : messageIDs) ids.push_back(id.text());
    return nlohmann::json{{"messageIDs", ids}}.dump();
}

std::optional<ConversationDragPayload> ConversationDragPayload::decode(std::string_view data) {
    // With exceptions off, malformed text gives a discarded value, which fails the object check
    // below.
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("messageIDs");
    if (found == json.end() || !found->is_array()) return std::nullopt;
    ConversationDragPayload payload;
    for (const auto& item : *found) {
        if (!item.is_string()) return std::nullopt;
        auto id = UUID::parse(item.get<std::string>());
        if (!id) return std::nullopt;
        payload.messageIDs.push_back(*id);
    }
    return payload;
}

}  // namespace nalvo::ui
