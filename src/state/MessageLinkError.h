#pragma once

#include "gmail/UserFacingError.h"

#include <stdexcept>
#include <string>

namespace nalvo::state {

// A message link that cannot be made: error domain "Nalvo", code 422 (data that
// cannot be used). Its description is the sentence the status line shows.
class MessageLinkError : public std::runtime_error, public gmail::UserFacingError {
public:
    static constexpr const char* domain = "Nalvo";
    static constexpr int code = 422;

    explicit MessageLinkError(const std::string& description) : std::runtime_error(description) {}
    std::string errorDescription() const override { return what(); }

    static MessageLinkError noMessageID() { return MessageLinkError("This message has no Message-ID."); }
    static MessageLinkError noLink() { return MessageLinkError("Could not make a link for this message."); }
};

}  // namespace nalvo::state
