#pragma once

#include <optional>
#include <string>
#include <vector>

// The JSON bodies the client sends. Keys are the field names, written in field order.
namespace nalvo::gmail {

// "/messages/batchModify": all three keys always written, an empty list as [].
struct ModifyRequest {
    std::vector<std::string> ids;
    std::vector<std::string> addLabelIds;
    std::vector<std::string> removeLabelIds;
    std::string toJSON() const;
};

// "/messages/send": "threadId" left out when absent.
struct SendRequest {
    std::string raw;  // base64url
    std::optional<std::string> threadId;
    std::string toJSON() const;
};

struct DraftMessageRequest {
    std::string raw;  // base64url
    std::optional<std::string> threadId;
};

// Draft creation and update: {"message": {"raw": ..., "threadId": ...}}.
struct DraftWriteRequest {
    DraftMessageRequest message;
    std::string toJSON() const;
};

// "/messages/import": both keys always written.
struct ImportMessageBody {
    std::string raw;  // base64url, passed on as received from the source account
    std::vector<std::string> labelIds;
    std::string toJSON() const;
};

}  // namespace nalvo::gmail
