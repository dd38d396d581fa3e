#pragma once

#include <cstddef>

namespace nalvo::test {

// This process's resident memory in bytes, from the kernel's account of it.
std::size_t residentBytes();
// Whether a process with this id still exists (a zombie counts).
bool processExists(int process);
// Whether a process with this id still runs (a zombie has ended, whoever is to reap it).
bool processRunning(int process);

}  // namespace nalvo::test
