#pragma once

#include <filesystem>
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
    // The running program (/proc/self/exe).
    static std::filesystem::path runningProgram();

    std::filesystem::path file() const { return folder_ / fileName; }
    // The entry is there and not switched off inside (Hidden, X-GNOME-Autostart-enabled).
    bool isEnabled() const;
    // Writes (whole, replacing) or removes the entry. Throws AutostartError with the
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

}  // namespace nalvo::ui
