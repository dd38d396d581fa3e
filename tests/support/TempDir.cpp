/*
 * Creates a uniquely named directory with mkdtemp, which fills in the X characters in place, and
 * deletes the tree on destruction without throwing if removal fails.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nalvo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nalvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace nalvo::test
