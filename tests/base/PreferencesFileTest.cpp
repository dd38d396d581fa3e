#include "base/PreferencesFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nalvo {
namespace {

namespace fs = std::filesystem;
using Status = PreferencesFile::Status;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PreferencesFile, ChangesAreWrittenAtOnceAndReadBack) {
    test::TempDir dir;
    const fs::path file = dir / "config" / "preferences.json";
    {
        PreferencesFile prefs(file);
        EXPECT_TRUE(prefs.readBool("nalvo.showMailboxCounts").isAbsent());
        prefs.set("nalvo.showMailboxCounts", true);
        prefs.set("nalvo.undoSendDelay", 10);
        prefs.set("nalvo.hiddenSidebarMailboxes", "[\"unified.SPAM\"]");
        prefs.set("nalvo.removed", 1);
        prefs.remove("nalvo.removed");
    }
    PreferencesFile again(file);
    EXPECT_EQ(again.readBool("nalvo.showMailboxCounts").value, true);
    EXPECT_EQ(again.readInteger("nalvo.undoSendDelay").value, 10);
    EXPECT_EQ(again.readString("nalvo.hiddenSidebarMailboxes").value, "[\"unified.SPAM\"]");
    EXPECT_FALSE(again.contains("nalvo.removed"));
    // No temporary files are left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(PreferencesFile, TellsAbsentFromWrongKind) {
    test::TempDir dir;
    const fs::path file = dir / "preferences.json";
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
    EXPECT_EQ(prefs.readInteger("s").valueOr(7), 7);
}

TEST(PreferencesFile, CorruptFileIsKeptAsideNotOverwritten) {
    const std::string bad[] = {"{\"nalvo.a\": tru", "[1, 2]", "", "\x01\x02garbage"};
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        const fs::path file = dir / "preferences.json";
        writeFile(file, text);

        PreferencesFile prefs(file);
        EXPECT_FALSE(prefs.contains("nalvo.a"));
        ASSERT_TRUE(prefs.setAsidePath());
        EXPECT_EQ(readFile(*prefs.setAsidePath()), text);

        prefs.set("nalvo.a", false);
        EXPECT_EQ(readFile(*prefs.setAsidePath()), text);
        EXPECT_EQ(PreferencesFile(file).readBool("nalvo.a").value, false);
    }
}

}  // namespace
}  // namespace nalvo
