#pragma once

#include <chrono>

namespace nalvo::test {

// How much longer than at rest a wait may take on this machine now. A bound only
// decides how long a failing test waits; conditions never change. The factor follows
// the load per core (a machine at load 25 on 8 cores gets about 4x), or
// NALVO_TEST_BOUND_SCALE when set.
double boundScale();

// `bound` scaled by boundScale().
template <class Rep, class Period>
std::chrono::milliseconds bound(std::chrono::duration<Rep, Period> bound) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bound);
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(ms.count()) * boundScale()));
}

}  // namespace nalvo::test
