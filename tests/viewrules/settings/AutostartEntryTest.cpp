/*
 * Checks writing, reading and removing the desktop file that starts the program at login, mostly
 * with real files in a temporary folder. setEnabled() writes or deletes the file, isEnabled()
 * judges what the file says, and startedProgram() turns its Exec line back into a path. An entry
 * is therefore on because of its content and not merely because it exists. Quoting is checked on
 * its own through desktopEntryExec() and again as a round trip through a written file.
 */
#include "viewrules/settings/AutostartEntry.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nalvo::ui {
namespace {

// A file that cannot be opened gives an empty string and no exception, so a missing entry shows up
// as failed text checks.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AutostartEntry, TheEntryAppearsAndGoes) {
    test::TempDir dir;
    // The subfolder does not exist yet, so switching on has to create it first.
    const AutostartEntry entry(dir.path() / "autostart", "/usr/bin/nalvo");
    EXPECT_FALSE(entry.isEnabled());
    entry.setEnabled(true);
    EXPECT_TRUE(entry.isEnabled());
    const auto text = contents(dir.path() / "autostart" / "com.orvendalim.Nalvo.desktop");
    // The line breaks in the searched texts pin whole lines: an Exec line with anything after the
    // path would not match.
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/usr/bin/nalvo\n"), std::string::npos);
    // No file with the ".partial" ending may be left beside the finished entry.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "autostart" / "com.orvendalim.Nalvo.desktop.partial"));
    entry.setEnabled(false);
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(entry.file()));
    // Removing what is not there is no failure.
    EXPECT_NO_THROW(entry.setEnabled(false));
}

TEST(AutostartEntry, AnEntrySwitchedOffInsideCountsAsOff) {
    test::TempDir dir;
    const AutostartEntry entry(dir.path(), "/usr/bin/nalvo");
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before isEnabled() reads it. Opening it also discards the line of the round
        // before.
        std::ofstream(entry.file()) << "[Desktop Entry]\nType=Application\nExec=nalvo\n" << line << "\n";
        EXPECT_FALSE(entry.isEnabled()) << line;
    }
    // Keys count only in the main group: "Hidden=true" under a desktop action does not switch the
    // entry off.
    std::ofstream(entry.file()) << "[Desktop Entry]\nExec=nalvo\n[Desktop Action x]\nHidden=true\n";
    EXPECT_TRUE(entry.isEnabled());
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsReported) {
    test::TempDir dir;
    // A plain file in the folder's place makes creating the folder fail even for a user whom
    // permissions would not stop.
    std::ofstream(dir.path() / "blocked") << "a file where the folder should be";
    const AutostartEntry entry(dir.path() / "blocked", "/usr/bin/nalvo");
    EXPECT_THROW(entry.setEnabled(true), AutostartError);
    EXPECT_FALSE(entry.isEnabled());
}

// Two layers of escaping add up. Inside quotes "$" and a backslash each get a backslash, and then
// every backslash is doubled for the desktop file. One backslash thus becomes two and then four,
// and "$" ends up behind two. "%" is doubled because a single one starts a field code. A path that
// needs none of this stays unquoted.
TEST(AutostartEntry, ProgramPathsAreQuotedForTheExecLine) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/nalvo", "/usr/bin/nalvo"},
        {"/opt/My Apps/nalvo", "\"/opt/My Apps/nalvo\""},
        {"/opt/a$b/100%/nalvo", "\"/opt/a\\\\$b/100%%/nalvo\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopEntryExec(c.program), c.exec) << c.program;
}

// A path the desktop cannot start is refused with the reason, and nothing is left
// behind that would read as on.
TEST(AutostartEntry, PathsTheDesktopCannotStartAreRefused) {
    struct Case {
        std::string program;
        std::string reason;
    };
    // desktopEntryExec() can write "%" as "%%", yet setEnabled() refuses such a path, because the
    // program is looked for before "%%" is turned back into "%".
    const Case cases[] = {
        {"/opt/100%/nalvo", "holds a \"%\""},
        {"/opt/\xff\xfe/nalvo", "is not UTF-8"},
        {"/opt/a\nb/nalvo", "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // A new folder for each case keeps a file left by one path from being taken for the result
        // of the next.
        test::TempDir dir;
        const AutostartEntry entry(dir.path(), c.program);
        try {
            entry.setEnabled(true);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const AutostartError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_FALSE(entry.isEnabled());
        EXPECT_FALSE(std::filesystem::exists(entry.file()));
    }
}

// The entry is read back as the desktop reads it to start the program.
TEST(AutostartEntry, WrittenEntriesStartTheirProgram) {
    // The last path combines the characters that need escaping inside quotes with a space-free
    // non-ASCII name. The test creates none of these programs itself.
    for (const char* program : {"/usr/bin/nalvo", "/opt/My Apps/nalvo", "/opt/a$b`c\"d/back\\slash/n\u00e4lvo"}) {
        SCOPED_TRACE(program);
        test::TempDir dir;
        const AutostartEntry entry(dir.path(), program);
        entry.setEnabled(true);
        EXPECT_EQ(entry.startedProgram(), std::filesystem::path(program));
        EXPECT_TRUE(entry.isEnabled());
    }
}

// An entry that starts nothing reads as off, whatever else it says.
TEST(AutostartEntry, AnEntryThatStartsNothingCountsAsOff) {
    const char* execLines[] = {
        "Exec=\"/opt/100%%/nalvo\"",    // looked for before "%%" is expanded
        "Exec=/opt/\xff\xfe/nalvo",     // not UTF-8
        "Exec=\"/opt/unclosed",          // not a shell line
        "Exec=",                         // nothing
        "Name=Nalvo",                    // no Exec at all
    };
    for (const char* line : execLines) {
        SCOPED_TRACE(line);
        test::TempDir dir;
        const AutostartEntry entry(dir.path(), "/usr/bin/nalvo");
        // The group and the type are valid in each case, so the line under test alone decides.
        std::ofstream(entry.file()) << "[Desktop Entry]\nType=Application\n" << line << "\n";
        EXPECT_FALSE(entry.isEnabled());
    }
}

// Linux adds " (deleted)" to the link of a running program whose file was removed or replaced, as
// happens in an upgrade. Just one such ending is cut, so a name that really ends this way keeps
// its own.
TEST(AutostartEntry, TheRunningProgramIsNamedWithoutDeleted) {
    EXPECT_EQ(programPathFromLink("/usr/bin/nalvo (deleted)"), std::filesystem::path("/usr/bin/nalvo"));
    EXPECT_EQ(programPathFromLink("/usr/bin/nalvo"), std::filesystem::path("/usr/bin/nalvo"));
    EXPECT_EQ(programPathFromLink("/opt/x (deleted) (deleted)"), std::filesystem::path("/opt/x (deleted)"));
    EXPECT_EQ(AutostartEntry::runningProgram().string().find(" (deleted)"), std::string::npos);
}

TEST(AutostartEntry, TheStandardFolderFollowsXDGConfigHome) {
    // The variable must stay set while standardFolder() reads it, so this object has to live until
    // the end of the test.
    test::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/somewhere");
    EXPECT_EQ(AutostartEntry::standardFolder(), std::filesystem::path("/tmp/somewhere/autostart"));
}

}  // namespace
}  // namespace nalvo::ui
