#include "base/Folders.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvo {
namespace {

namespace fs = std::filesystem;

TEST(Folders, UnderRootKeepsEverythingInside) {
    test::TempDir root;
    const Folders folders = Folders::under(root.path());
    for (const auto& folder : {folders.applicationSupport, folders.caches, folders.temporary, folders.config}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(folder.string().rfind(root.path().string(), 0), 0u);
    }
    EXPECT_EQ(folders.databaseFile().filename(), "nalvo.sqlite");
    EXPECT_EQ(folders.databaseFile().parent_path().filename(), "Nalvo");
}

TEST(Folders, StandardFollowsXdgAndPrefersTheRuntimeDir) {
    test::TempDir root;
    test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", (root / "run").string());
    const Folders folders = Folders::standard();
    EXPECT_EQ(folders.applicationSupport, fs::path(g_get_user_data_dir()) / "Nalvo");
    EXPECT_EQ(folders.caches, fs::path(g_get_user_cache_dir()) / "Nalvo");
    EXPECT_EQ(folders.config, fs::path(g_get_user_config_dir()) / "Nalvo");
    EXPECT_EQ(folders.temporary, root / "run" / "Nalvo");

    runtimeDir.set(std::nullopt);
    const Folders fallback = Folders::standard();
    EXPECT_EQ(fallback.temporary.filename(), "Nalvo-" + std::to_string(getuid()));
    EXPECT_NE(fallback.temporary.parent_path(), root / "run");
}

TEST(Folders, TemporaryFolderIsPrivate) {
    test::TempDir root;
    const Folders folders = Folders::under(root.path());
    fs::create_directories(folders.temporary);
    chmod(folders.temporary.c_str(), 0755);  // left open by someone: tightened

    folders.ensurePrivateTemporary();
    struct stat info {};
    ASSERT_EQ(stat(folders.temporary.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Folders, TemporaryFolderThatIsASymlinkIsRefused) {
    test::TempDir root;
    const Folders folders = Folders::under(root.path());
    fs::create_directories(root / "elsewhere");
    fs::create_directories(folders.temporary.parent_path());
    fs::create_directory_symlink(root / "elsewhere", folders.temporary);
    EXPECT_THROW(folders.ensurePrivateTemporary(), fs::filesystem_error);
}

}  // namespace
}  // namespace nalvo
