#include "ui/settings/DefaultMailProgram.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace nalvo::ui {
namespace {

constexpr const char* kChildFlag = "NALVO_TEST_MAILTO_CHILD";

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeEntry(const std::filesystem::path& file, const std::string& name) {
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name
                        << "\nExec=true %u\nMimeType=x-scheme-handler/mailto;\n";
}

// GLib reads the XDG folders once per process: the desktop's answers are checked in a
// process of their own, started over throwaway folders.
TEST(DefaultMailProgram, BecomesTheMailLinkHandlerInThrowawayFolders) {
    test::TempDir dir;
    const auto data = dir.path() / "data";
    const auto config = dir.path() / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    writeEntry(data / "applications" / "com.orvendalim.Nalvo.desktop", "Nalvo");
    writeEntry(data / "applications" / "other-mail.desktop", "Other Mail");
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/mailto=other-mail.desktop\n";

    // The environment is made before fork: the child only calls exec.
    std::vector<std::string> environment = {std::string(kChildFlag) + "=1", "XDG_DATA_HOME=" + data.string(),
                                            "XDG_DATA_DIRS=" + (dir.path() / "none").string(),
                                            "XDG_CONFIG_HOME=" + config.string(),
                                            "XDG_CONFIG_DIRS=" + (dir.path() / "none").string(),
                                            // GTK still needs the system's settings schemas.
                                            "GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas",
                                            // Fontconfig without its usual folders leaks a little.
                                            "ASAN_OPTIONS=detect_leaks=0"};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("XDG_") && !std::string_view(*variable).starts_with("GSETTINGS_SCHEMA_DIR=") &&
            !std::string_view(*variable).starts_with("ASAN_OPTIONS=") &&
            // The parent's shard would leave the child's one test out.
            !std::string_view(*variable).starts_with("GTEST_SHARD_INDEX=") &&
            !std::string_view(*variable).starts_with("GTEST_TOTAL_SHARDS="))
            environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execle("/proc/self/exe", "nalvo_ui_settings_tests", "--gtest_filter=DefaultMailProgramInThisProcess.*",
               static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(config / "mimeapps.list").find("x-scheme-handler/mailto=com.orvendalim.Nalvo.desktop"),
              std::string::npos);
}

TEST(DefaultMailProgramInThisProcess, ReadsSetsAndReadsAgain) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs in the process the test above starts";
    const DefaultMailProgram ours;
    EXPECT_FALSE(ours.isDefault());
    ours.makeDefault();
    EXPECT_TRUE(ours.isDefault());
    // An entry the desktop does not know changes nothing.
    DefaultMailProgram("missing.desktop").makeDefault();
    EXPECT_TRUE(ours.isDefault());
}

}  // namespace
}  // namespace nalvo::ui
