#include "base/Folders.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace nalvo {

namespace fs = std::filesystem;

Folders Folders::standard() {
    Folders folders;
    folders.applicationSupport = fs::path(g_get_user_data_dir()) / "Nalvo";
    folders.caches = fs::path(g_get_user_cache_dir()) / "Nalvo";
    folders.config = fs::path(g_get_user_config_dir()) / "Nalvo";
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::path(runtime).is_absolute())
        folders.temporary = fs::path(runtime) / "Nalvo";
    else
        folders.temporary = fs::path(g_get_tmp_dir()) / ("Nalvo-" + std::to_string(getuid()));
    return folders;
}

Folders Folders::under(const fs::path& root) {
    return Folders{root / "ApplicationSupport" / "Nalvo", root / "Caches" / "Nalvo", root / "tmp" / "Nalvo",
                   root / "config" / "Nalvo"};
}

void Folders::ensureExists(const fs::path& folder) { fs::create_directories(folder); }

void Folders::ensurePrivateTemporary() const {
    fs::create_directories(temporary.parent_path());
    if (mkdir(temporary.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("cannot create temporary folder", temporary,
                                   std::error_code(errno, std::generic_category()));
    struct stat info {};
    // lstat: a symlink planted in a shared temp dir must not redirect our files.
    if (lstat(temporary.c_str(), &info) != 0)
        throw fs::filesystem_error("cannot read temporary folder", temporary,
                                   std::error_code(errno, std::generic_category()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        throw fs::filesystem_error("temporary folder is not ours", temporary,
                                   std::make_error_code(std::errc::permission_denied));
    if ((info.st_mode & 0777) != 0700 && chmod(temporary.c_str(), 0700) != 0)
        throw fs::filesystem_error("cannot make temporary folder private", temporary,
                                   std::error_code(errno, std::generic_category()));
}

}  // namespace nalvo
