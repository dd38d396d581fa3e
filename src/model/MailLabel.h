#pragma once

#include <optional>
#include <string>

#include "base/UUID.h"

namespace nalvo::model {

// One Gmail label of one account. Nested label names are "/"-separated paths.
struct MailLabel {
    UUID id;
    UUID accountId;
    std::string gmailLabelId;
    std::string name;
    std::string type;
    std::optional<std::string> colorBackground;
    std::optional<std::string> colorText;
    std::optional<std::string> labelListVisibility;
    std::optional<std::string> messageListVisibility;

    friend bool operator==(const MailLabel&, const MailLabel&) = default;
};

}  // namespace nalvo::model
