/*
 * Checks writing through a partial file that is renamed onto its target, and reading a descriptor
 * to its end. A good write replaces the old content; a failed rename throws, removes the partial
 * file and leaves the target as it was. Both paths lie in the same folder, as rename needs one
 * file system.
 */
#include "base/FileBytes.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace nalvo {
namespace {

namespace fs = std::filesystem;

// O_EXCL makes the open fail if the partial file already exists, so a leftover is never reused.
int openPartial(const fs::path& partial) { return ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600); }

TEST(FileBytes, AWrittenFileReplacesTheOldOneAndReadsBackWhole) {
    test::TempDir root;
    const fs::path target = root / "data";
    std::ofstream(target) << "old";
    // Larger than one read, with a NUL inside.
    std::string bytes(200'000, 'x');
    bytes[70'000] = '\0';
    const fs::path partial = root / ".partial";
    writeAndRename(openPartial(partial), partial, target, bytes, "cannot write");
    EXPECT_FALSE(fs::exists(partial));

    const int fd = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto read = readToEnd(fd);
    ::close(fd);
    ASSERT_TRUE(read);
    // Comparing strings includes the length, so a read that stopped early or at the NUL would fail
    // here.
    EXPECT_EQ(*read, bytes);
}

TEST(FileBytes, AFailedRenameLeavesNothingPartialAndNamesTheTarget) {
    test::TempDir root;
    const fs::path target = root / "folder";
    fs::create_directories(target / "inside");  // a file cannot replace a folder with contents
    const fs::path partial = root / ".partial";
    // Caught by hand because the error's path and code are inspected: it must name the target, not
    // the partial file.
    try {
        writeAndRename(openPartial(partial), partial, target, "bytes", "cannot write");
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), target);
        EXPECT_TRUE(error.code());
    }
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST(FileBytes, AReadErrorGivesNothing) {
    test::TempDir root;
    const int fd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);  // reading a folder fails
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readToEnd(fd));
    ::close(fd);
}

}  // namespace
}  // namespace nalvo
