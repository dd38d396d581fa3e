/*
 * Turns request structs into compact JSON text; send and draft bodies share one message builder,
 * and ordered_json keeps keys in the order they are assigned.
 */
#include "gmail/GmailRequestBodies.h"

#include <nlohmann/json.hpp>

namespace nalvo::gmail {

namespace {

using Object = nlohmann::ordered_json;

Object messageObject(const std::string& raw, const std::optional<std::string>& threadId) {
    Object object = Object::object();
    object["raw"] = raw;
    // Leaving the key out differs from writing null; an engaged but empty threadId is still
    // written as "".
    if (threadId)
        object["threadId"] = *threadId;
    return object;
}

}  // namespace

std::string ModifyRequest::toJSON() const {
    Object object = Object::object();
    object["ids"] = ids;
    object["addLabelIds"] = addLabelIds;
    object["removeLabelIds"] = removeLabelIds;
    // dump throws on text that is not valid UTF-8.
    return object.dump();
}

std::string SendRequest::toJSON() const { return messageObject(raw, threadId).dump(); }

std::string DraftWriteRequest::toJSON() const {
    Object object = Object::object();
    object["message"] = messageObject(message.raw, message.threadId);
    return object.dump();
}

std::string ImportMessageBody::toJSON() const {
    Object object = Object::object();
    object["raw"] = raw;
    object["labelIds"] = labelIds;
    return object.dump();
}

}  // namespace nalvo::gmail
