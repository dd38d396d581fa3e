#pragma once

#include <stdexcept>
#include <string>

namespace nalvo::gmail {

// A Gmail answer that does not decode as the record asked for: not JSON, a
// required key missing or null, or a value of the wrong JSON kind. what() says
// which key at which place (for the log; the user sees a fixed sentence).
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace nalvo::gmail
