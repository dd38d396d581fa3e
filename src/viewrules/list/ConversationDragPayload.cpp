/*
 * Carries dragged messages as JSON text, {"messageIDs": ["…"]}, and decides what a dragged row
 * takes along and what its preview says. `decode` reads back what `encode` wrote.
 */
#include "viewrules/list/ConversationDragPayload.h"

#include <nlohmann/json.hpp>

namespace nalvo::list {

std::string ConversationDragPayload::encode() const {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& id : messageIDs) ids.push_back(id.text());
    nlohmann::json object = nlohmann::json::object();
    object["messageIDs"] = std::move(ids);
    return object.dump();
}

// All or nothing: one element that is not a string or not a UUID rejects the whole payload. An
// empty array is accepted, and other members are ignored.
std::optional<ConversationDragPayload> ConversationDragPayload::decode(std::string_view data) {
    const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    // Catches failed parsing too: with exceptions off, the parser returns a discarded value, which
    // is no object.
    if (!json.is_object()) return std::nullopt;
    const auto member = json.find("messageIDs");
    if (member == json.end() || !member->is_array()) return std::nullopt;
    ConversationDragPayload payload;
    for (const auto& element : *member) {
        if (!element.is_string()) return std::nullopt;
        auto id = UUID::parse(element.get_ref<const std::string&>());
        if (!id) return std::nullopt;
        payload.messageIDs.push_back(*id);
    }
    return payload;
}

// The selection comes in the order of the set, not of the rows on screen. A row outside the
// selection travels alone.
ConversationDragPayload dragPayloadForRow(const UUID& rowID, bool rowWasSelected, const std::set<UUID>& selectedIDs) {
    if (rowWasSelected) return {std::vector<UUID>(selectedIDs.begin(), selectedIDs.end())};
    return {{rowID}};
}

std::string dragPreviewSubject(std::string_view subject) {
    return subject.empty() ? std::string("(No Subject)") : std::string(subject);
}

std::optional<std::string> dragPreviewCountText(std::size_t count) {
    if (count < 2) return std::nullopt;
    return std::to_string(count);
}

}  // namespace nalvo::list
