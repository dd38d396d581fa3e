#include "viewrules/settings/AutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <glib.h>
#include <unistd.h>

namespace nalvo::ui {

namespace {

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
    if (error) return std::filesystem::path("nalvo");
    return programPathFromLink(program.string());
}

std::filesystem::path programPathFromLink(std::string link) {
    // The kernel names a program whose file was replaced or removed "path (deleted)";
    // the path is where an update put the new one.
    constexpr std::string_view deleted = " (deleted)";
    if (link.ends_with(deleted)) link.resize(link.size() - deleted.size());
    return link;
}

std::optional<std::string> autostartRefusal(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
        return "the program's path is not UTF-8 text, which a desktop entry cannot hold";
    // The desktop looks for the program before it expands "%%", so a path with a "%"
    // is never found.
    if (path.find('%') != std::string::npos)
        return "the program's path holds a \"%\", which the desktop cannot start";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the program's path holds a control character, which a desktop entry cannot hold";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> AutostartEntry::startedProgram() const {
    GKeyFile* keys = g_key_file_new();
    std::optional<std::filesystem::path> program;
    if (g_key_file_load_from_file(keys, file().c_str(), G_KEY_FILE_NONE, nullptr) &&
        g_key_file_has_group(keys, G_KEY_FILE_DESKTOP_GROUP) &&
        !g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) {
        GError* error = nullptr;
        const gboolean enabled = g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", &error);
        const bool switchedOff = error == nullptr && !enabled;
        g_clear_error(&error);
        // Read as GLib reads it to start the program: one UTF-8 string, split like a
        // shell line.
        gchar* exec = switchedOff ? nullptr
                                  : g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr) && argv[0] &&
            std::string_view(argv[0]).find('%') == std::string_view::npos)
            program = std::filesystem::path(argv[0]);
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(keys);
    return program;
}

bool AutostartEntry::isEnabled() const { return startedProgram().has_value(); }

void AutostartEntry::setEnabled(bool enabled) const {
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(file(), error);
        if (error) throw AutostartError(error.message());
        return;
    }
    if (auto refusal = autostartRefusal(program_)) throw AutostartError(*refusal);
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
    // Read back as the desktop will read it: an entry that would start nothing, or
    // something else, is not left behind as if autostart were on.
    if (startedProgram() != program_) {
        std::error_code ignored;
        std::filesystem::remove(file(), ignored);
        throw AutostartError("the desktop would not start this program from the entry");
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
