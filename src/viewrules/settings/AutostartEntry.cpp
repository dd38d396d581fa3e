#include "viewrules/settings/AutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace nalvo::ui {

namespace {

std::string trimmedLine(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

AutostartEntry::AutostartEntry(std::filesystem::path folder, std::filesystem::path program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

std::filesystem::path AutostartEntry::standardFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

std::filesystem::path AutostartEntry::runningProgram() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("nalvo") : program;
}

bool AutostartEntry::isEnabled() const {
    std::ifstream in(file());
    if (!in) return false;
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        line = trimmedLine(line);
        if (line.starts_with("[")) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

void AutostartEntry::setEnabled(bool enabled) const {
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(file(), error);
        if (error) throw AutostartError(error.message());
        return;
    }
    std::filesystem::create_directories(folder_, error);
    if (error) throw AutostartError(error.message());
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Nalvo\n"
          << "Comment=Read and write mail of your Gmail accounts\n"
          << "Exec=" << desktopEntryExec(program_) << "\n"
          << "Icon=com.orvendalim.Nalvo\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    // Written beside it, then moved over: a half-written entry never starts anything.
    const auto partial = folder_ / (std::string(fileName) + ".partial");
    {
        std::ofstream out(partial, std::ios::trunc);
        out << entry.str();
        out.flush();
        if (!out) {
            const std::string reason = std::strerror(errno);
            std::filesystem::remove(partial, error);
            throw AutostartError(reason);
        }
    }
    std::filesystem::rename(partial, file(), error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw AutostartError(error.message());
    }
}

std::string desktopEntryExec(const std::filesystem::path& program) {
    const std::string path = program.string();
    const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789/._+-") == std::string::npos;
    if (plain) return path;
    // Inside quotes ", `, $ and \ take a backslash; the file format then doubles
    // every backslash, and a literal % is written %%.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace nalvo::ui
