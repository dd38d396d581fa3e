#pragma once

#include <cstddef>

namespace nalvo::test {

// This process's resident memory in bytes, from the kernel's account of it.
std::size_t residentBytes();
// Whether a process with this id still exists (a zombie counts).
bool processExists(int process);

}  // namespace nalvo::test
