/*
 * These tests write a preferences file by hand, open it with PreferencesFile and compare both the
 * values read and what is left on disk. They separate two kinds of bad file: one that can be read
 * but not used is set aside and replaced, while one that exists but cannot be read must stay
 * untouched, with changes kept in memory only. For the second kind, openAndChange does the opening
 * and the change, and snapshots of the folder before and after show whether anything moved. Each
 * case works in its own temporary folder.
 */
#include "base/PreferencesFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

namespace nalvo {
namespace {

namespace fs = std::filesystem;
using Status = PreferencesFile::Status;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the caller opens it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PreferencesFile, ChangesAreWrittenAtOnceAndReadBack) {
    test::TempDir dir;
    const fs::path file = dir / "config" / "preferences.json";
    {
        PreferencesFile prefs(file);
        // Asked before the first set, when neither the file nor its folder exists: that counts as
        // absent, not as an error.
        EXPECT_TRUE(prefs.readBool("nalvo.showMailboxCounts").isAbsent());
        prefs.set("nalvo.showMailboxCounts", true);
        prefs.set("nalvo.undoSendDelay", 10);
        prefs.set("nalvo.hiddenSidebarMailboxes", "[\"unified.SPAM\"]");
        prefs.set("nalvo.removed", 1);
        prefs.remove("nalvo.removed");
    }
    // A second object has to get its values from the disk, so this shows what was written and not
    // what the first one remembered.
    PreferencesFile again(file);
    EXPECT_EQ(again.readBool("nalvo.showMailboxCounts").value, true);
    EXPECT_EQ(again.readInteger("nalvo.undoSendDelay").value, 10);
    EXPECT_EQ(again.readString("nalvo.hiddenSidebarMailboxes").value, "[\"unified.SPAM\"]");
    EXPECT_FALSE(again.contains("nalvo.removed"));
    // No temporary files are left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    // The one entry is preferences.json itself.
    EXPECT_EQ(entries, 1);
}

TEST(PreferencesFile, TellsAbsentFromWrongKind) {
    test::TempDir dir;
    const fs::path file = dir / "preferences.json";
    // The number under "big" is 2^64 - 1, too large for a signed 64-bit integer, so it reads as a
    // double but not as an integer. The 3 under "i" reads as both, while 2.5 is not rounded to an
    // integer. A null is a key of the wrong kind, not an absent key.
    writeFile(file, R"({"b": true, "i": 3, "f": 2.5, "s": "text", "n": null, "big": 18446744073709551615})");
    PreferencesFile prefs(file);

    struct Case {
        const char* key;
        Status asBool, asInteger, asDouble, asString;
    } cases[] = {
        {"b", Status::present, Status::wrongKind, Status::wrongKind, Status::wrongKind},
        {"i", Status::wrongKind, Status::present, Status::present, Status::wrongKind},
        {"f", Status::wrongKind, Status::wrongKind, Status::present, Status::wrongKind},
        {"s", Status::wrongKind, Status::wrongKind, Status::wrongKind, Status::present},
        {"n", Status::wrongKind, Status::wrongKind, Status::wrongKind, Status::wrongKind},
        {"big", Status::wrongKind, Status::wrongKind, Status::present, Status::wrongKind},
        {"missing", Status::absent, Status::absent, Status::absent, Status::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(prefs.readBool(c.key).status, c.asBool);
        EXPECT_EQ(prefs.readInteger(c.key).status, c.asInteger);
        EXPECT_EQ(prefs.readDouble(c.key).status, c.asDouble);
        EXPECT_EQ(prefs.readString(c.key).status, c.asString);
    }
    // The fallback also covers a value of the wrong kind: "s" holds a text, so 7 comes back.
    EXPECT_EQ(prefs.readInteger("s").valueOr(7), 7);
}

TEST(PreferencesFile, CorruptFileIsKeptAsideNotOverwritten) {
    // Cut off in the middle of a word, valid JSON that is not an object, an empty file, and bytes
    // that are no JSON at all.
    const std::string bad[] = {"{\"nalvo.a\": tru", "[1, 2]", "", "\x01\x02garbage"};
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        const fs::path file = dir / "preferences.json";
        writeFile(file, text);

        PreferencesFile prefs(file);
        EXPECT_FALSE(prefs.contains("nalvo.a"));
        // An ASSERT, because the path is dereferenced on the next line.
        ASSERT_TRUE(prefs.setAsidePath());
        EXPECT_EQ(readFile(*prefs.setAsidePath()), text);

        prefs.set("nalvo.a", false);
        // Checked again after the set, since writing the new file must not touch the copy that was
        // kept.
        EXPECT_EQ(readFile(*prefs.setAsidePath()), text);
        EXPECT_EQ(PreferencesFile(file).readBool("nalvo.a").value, false);
    }
}


// What a path holds, to show it was left exactly as it was.
void snapshotInto(const fs::path& root, const fs::path& dir, std::set<std::string>& entries) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string line = entry.path().lexically_relative(root).string();
        // symlink_status looks at the link and not at its target, so a link to itself or to
        // nothing is recorded as a link instead of failing or being followed.
        const auto type = fs::symlink_status(entry.path()).type();
        if (type == fs::file_type::symlink)
            line += " -> " + fs::read_symlink(entry.path()).string();
        else if (type == fs::file_type::regular)
            line += ": " + readFile(entry.path());
        else if (type == fs::file_type::directory)
            snapshotInto(root, entry.path(), entries);
        // A set makes two snapshots comparable whatever order the directory iterator returns. A
        // folder gets its own line too, so an empty one still counts.
        entries.insert(line);
    }
}

std::set<std::string> snapshot(const fs::path& dir) {
    std::set<std::string> entries;
    snapshotInto(dir, dir, entries);
    return entries;
}

// Opens `file`, assigns a key and checks that the file was refused: nothing written or
// renamed, the change kept in memory, the reason logged. Returns the failures seen.
std::vector<std::string> openAndChange(const fs::path& file, const std::string& reason) {
    // Failures are returned as texts instead of being raised with EXPECT, because this also runs
    // in a forked child, which can report to the test only through its exit code.
    std::vector<std::string> failures;
    // The capture comes before the file is opened, so a reason logged by the constructor is caught
    // too.
    test::LogCapture logs;
    PreferencesFile prefs(file);
    if (prefs.setAsidePath()) failures.push_back("set aside");
    try {
        // The set is expected to throw. Only filesystem_error is accepted; another exception
        // leaves the function.
        prefs.set("nalvo.a", true);
        failures.push_back("the change was written");
    } catch (const fs::filesystem_error&) {
    }
    if (prefs.readBool("nalvo.a").value != true) failures.push_back("the change is not kept in memory");
    if (!logs.contains(reason)) failures.push_back("no log line says \"" + reason + "\"");
    return failures;
}

struct UnreadableCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
    const char* reason;
};

TEST(PreferencesFile, APathThatExistsButCannotBeReadIsNeverReplaced) {
    // In the first case writeFile creates the parents of notes.txt, which turns preferences.json
    // itself into a folder. In the second the link's target is its own name.
    const UnreadableCase cases[] = {
        {"a folder",
         [](const fs::path& file) { writeFile(file / "notes.txt", "mine"); },
         "is a folder"},
        {"a link to itself",
         [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
         "cannot be read"},
        {"a link to nothing",
         [](const fs::path& file) { fs::create_symlink("elsewhere.json", file); },
         "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "preferences.json";
        c.make(file);
        const auto before = snapshot(dir.path());

        // Comparing with an empty list makes a failing run print the texts of what went wrong.
        EXPECT_EQ(openAndChange(file, c.reason), std::vector<std::string>{});
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Root reads any file, so the check runs in a child that drops to an unprivileged user
// when the tests run as root: the read then really fails with "permission denied".
TEST(PreferencesFile, AFileWithoutReadPermissionIsNeverReplaced) {
    test::TempDir dir;
    const fs::path file = dir / "preferences.json";
    writeFile(file, R"({"nalvo.showMailboxCounts": true})");
    fs::permissions(file, fs::perms::none);
    // Anyone may write in the folder, so replacing the file would succeed if tried.
    fs::permissions(dir.path(), fs::perms::all);
    const auto before = snapshot(dir.path());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups and group id go first, because after setuid the process no longer has the right
        // to change them. A process that is not root skips all three calls.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (std::ifstream(file)) _exit(4);  // still readable: the case would show nothing
        // The log must contain the system's own error text, which shows that the refusal came from
        // the permissions and not from another failure.
        _exit(openAndChange(file, "Permission denied").empty() ? 0 : 1);  // _exit: no leak scan after setuid
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was replaced or the change lost; 3: could not drop "
                                         "privileges; 4: the file was readable";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(PreferencesFile, DeepNestingIsSetAsideWithoutRecursion) {
    // The object itself is one level, so only depth - 1 brackets follow: a depth of 3 gives
    // {"nalvo.a": [[]]}. The depth must be at least 1, or the count wraps around when cast to an
    // unsigned size.
    const auto nested = [](int depth) {
        return R"({"nalvo.a": )" + std::string(static_cast<std::size_t>(depth) - 1, '[') +
               std::string(static_cast<std::size_t>(depth) - 1, ']') + "}";
    };
    // The two middle cases sit on either side of the limit: kMaxDepth is accepted and kMaxDepth +
    // 1 is set aside. The last one holds 30,000 brackets, an escaped quote and a brace inside a
    // string, so a depth count that ignores strings or escapes would refuse a valid file.
    struct Case {
        const char* name;
        std::string text;
        bool setAside;
    } cases[] = {
        {"30,000 levels", nested(30'000), true},
        {"one level too deep", nested(PreferencesFile::kMaxDepth + 1), true},
        {"as deep as allowed", nested(PreferencesFile::kMaxDepth), false},
        {"brackets inside a text", R"({"nalvo.a": ")" + std::string(30'000, '[') + R"(\"{"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "preferences.json";
        writeFile(file, c.text);

        PreferencesFile prefs(file);
        ASSERT_EQ(prefs.setAsidePath().has_value(), c.setAside);
        EXPECT_EQ(prefs.contains("nalvo.a"), !c.setAside);
        if (c.setAside) {
            EXPECT_EQ(readFile(*prefs.setAsidePath()), c.text);
        } else {
            EXPECT_TRUE(prefs.value("nalvo.a"));
        }
        prefs.set("nalvo.b", 1);
        // In both outcomes the file has to be usable again after a set, which a fresh object
        // confirms.
        EXPECT_EQ(PreferencesFile(file).readInteger("nalvo.b").value, 1);
    }
}

}  // namespace
}  // namespace nalvo
