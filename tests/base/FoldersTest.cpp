/*
 * Checks where the program keeps its data and how it makes folders private. Folders::under puts
 * the whole layout below one root, as the other tests need, while Folders::standard takes it from
 * the environment. The rest covers creating private folders: missing ones are made 0700, open ones
 * are tightened, and links, plain files or a way out of the base end in filesystem_error.
 */
#include "base/Folders.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvo {
namespace {

namespace fs = std::filesystem;

TEST(Folders, UnderRootKeepsEverythingInside) {
    test::TempDir root;
    const Folders folders = Folders::under(root.path());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // folder begins with the root path.
    for (const auto& folder : {folders.applicationSupport, folders.caches, folders.temporary, folders.config}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(folder.string().rfind(root.path().string(), 0), 0u);
    }
    EXPECT_EQ(folders.databaseFile().filename(), "nalvo.sqlite");
    EXPECT_EQ(folders.databaseFile().parent_path().filename(), "Nalvo");
}

TEST(Folders, StandardFollowsXdgAndPrefersTheRuntimeDir) {
    test::TempDir root;
    // Has to be set before standard() is called. The two calls in this test give different
    // temporary folders, so the variable is read anew and not remembered.
    test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", (root / "run").string());
    const Folders folders = Folders::standard();
    // Compared with GLib's own answers, because GLib keeps these paths after the first request and
    // later changes to the variables may have no effect.
    EXPECT_EQ(folders.applicationSupport, fs::path(g_get_user_data_dir()) / "Nalvo");
    EXPECT_EQ(folders.caches, fs::path(g_get_user_cache_dir()) / "Nalvo");
    EXPECT_EQ(folders.config, fs::path(g_get_user_config_dir()) / "Nalvo");
    EXPECT_EQ(folders.temporary, root / "run" / "Nalvo");

    // Without a runtime folder the temporary folder carries the user id in its name, which keeps
    // users apart where they share one parent.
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
    // The parent must exist for the link to be created, but the temporary folder itself must not.
    fs::create_directories(folders.temporary.parent_path());
    fs::create_directory_symlink(root / "elsewhere", folders.temporary);
    EXPECT_THROW(folders.ensurePrivateTemporary(), fs::filesystem_error);
}

// Every level below the base: made 0700 when missing, tightened when open, and
// refused when something other than our own folder stands there.
TEST(Folders, PrivateFoldersRefuseLinksAtEveryLevel) {
    // Each round asks for the full "a/b/c". With the link at "a/b", for example, "a" is a real
    // folder and the walk has to stop one level further down.
    const fs::path levels[] = {"a", "a/b", "a/b/c"};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.string());
        test::TempDir root;
        const fs::path base = root / "base";
        fs::create_directories(root / "outside");
        fs::create_directories((base / level).parent_path());
        fs::create_directory_symlink(root / "outside", base / level);
        EXPECT_THROW(Folders::makePrivateFolders(base, base / "a/b/c"), fs::filesystem_error);
        EXPECT_TRUE(fs::is_empty(root / "outside"));
    }
    test::TempDir root;
    std::ofstream(root / "file") << "x";
    EXPECT_THROW(Folders::makePrivateFolders(root.path(), root / "file" / "x"), fs::filesystem_error);
    // This path starts with the root as text, but its two ".." lead above it, so a mere prefix
    // comparison would let it through.
    EXPECT_THROW(Folders::makePrivateFolders(root.path(), root / "a" / ".." / ".." / "x"), fs::filesystem_error);

    fs::create_directories(root / "open");
    chmod((root / "open").c_str(), 0755);
    // Both levels are checked: "open" existed with 0755 and must be tightened on the way, "new" is
    // created.
    Folders::makePrivateFolders(root.path(), root / "open" / "new");
    for (const char* folder : {"open", "open/new"}) {
        struct stat info {};
        ASSERT_EQ(lstat((root / folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

}  // namespace
}  // namespace nalvo
