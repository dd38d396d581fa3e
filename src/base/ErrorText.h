#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace nalvo {

// The text of a caught error for a log line: what() of a std::exception, else
// "unknown error". Never rethrows.
std::string describeError(const std::exception_ptr& error);

// At most `limit` bytes, cut at a character boundary so a log never carries half
// a UTF-8 sequence.
std::string cutAtCharacter(std::string text, std::size_t limit);

}  // namespace nalvo
