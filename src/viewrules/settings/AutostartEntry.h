#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace nalvo::ui {

class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starting at login as the desktop does it: a desktop entry of ours in the XDG
// autostart folder. Only our own file is ever written or removed.
class AutostartEntry {
public:
    // `folder`: the autostart folder; `program`: what the entry starts.
    AutostartEntry(std::filesystem::path folder, std::filesystem::path program);

    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart (read at each call).
    static std::filesystem::path standardFolder();
    // The running program (/proc/self/exe), without the " (deleted)" the kernel adds
    // once its file was replaced.
    static std::filesystem::path runningProgram();

    std::filesystem::path file() const { return folder_ / fileName; }
    // What the entry starts, read as the desktop reads it; none when it is missing,
    // switched off inside (Hidden, X-GNOME-Autostart-enabled) or its Exec cannot be
    // read (not UTF-8, not a shell line, a "%" the desktop would not find).
    std::optional<std::filesystem::path> startedProgram() const;
    // The entry starts a program.
    bool isEnabled() const;
    // Writes (whole, replacing) or removes the entry; a written entry is read back and
    // removed again unless it starts the program. Throws AutostartError with the
    // reason.
    void setEnabled(bool enabled) const;

    static constexpr const char* fileName = "com.orvendalim.Nalvo.desktop";

private:
    std::filesystem::path folder_;
    std::filesystem::path program_;
};

// The Exec value for a program path, quoted as desktop entries require when it holds
// anything but plain path characters.
std::string desktopEntryExec(const std::filesystem::path& program);
// A link's target as read from /proc/self/exe, " (deleted)" taken off.
std::filesystem::path programPathFromLink(std::string link);
// Why the desktop could not start a program at this path (not UTF-8, a "%", a control
// character), none when it can.
std::optional<std::string> autostartRefusal(const std::filesystem::path& program);

}  // namespace nalvo::ui
