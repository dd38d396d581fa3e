#pragma once

namespace nalvo {

// Keeps the thresholds of the C library's allocator fixed. glibc raises them after the
// first large block is freed, so the bodies, documents and images of a conversation
// shown earlier would stay in the heap for good; fixed, large blocks are mapped apart
// and go back to the system when freed. Call once, first thing in main.
void keepHeapThresholdsFixed();

}  // namespace nalvo
