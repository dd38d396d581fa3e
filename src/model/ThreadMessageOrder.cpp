/*
 * Converts the message order to its stored text and back; text that matches neither name exactly
 * gives no value, leaving the fallback to the caller.
 */
#include "model/ThreadMessageOrder.h"

namespace nalvo::model {

std::string_view storedText(ThreadMessageOrder order) {
    return order == ThreadMessageOrder::newestFirst ? "newestFirst" : "oldestFirst";
}

std::optional<ThreadMessageOrder> threadMessageOrderFromStoredText(std::string_view text) {
    if (text == "newestFirst") {
        return ThreadMessageOrder::newestFirst;
    }
    if (text == "oldestFirst") {
        return ThreadMessageOrder::oldestFirst;
    }
    return std::nullopt;
}

}  // namespace nalvo::model
