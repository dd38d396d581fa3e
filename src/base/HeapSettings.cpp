#include "base/HeapSettings.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nalvo {

void keepHeapThresholdsFixed() {
#if defined(__GLIBC__)
    // glibc's own starting values; setting them turns the raising off.
    constexpr int threshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, threshold);
    mallopt(M_TRIM_THRESHOLD, threshold);
#endif
}

}  // namespace nalvo
