/*
 * Recognises a cancellation by rethrowing the stored exception and catching it by type; a null
 * pointer counts as none.
 */
#include "base/CancelledError.h"

namespace nalvo {

bool isCancellationError(std::exception_ptr error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace nalvo
