#pragma once

#include <exception>

namespace nalvo {

// Thrown inside a task that was cancelled. Never shown to the user; every error display
// ignores it.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// True when `error` holds a CancelledError.
bool isCancellationError(std::exception_ptr error) noexcept;

}  // namespace nalvo
