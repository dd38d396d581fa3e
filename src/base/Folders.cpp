/*
 * Works out the four folders the program uses and creates folders on disk. standard and under only
 * build paths and create nothing. Folders that must be private go through makePrivateFolder, one
 * level at a time, which checks what is at the path after trying to create it. Failures come out
 * as filesystem_error.
 */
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
    // An unset, empty or relative value falls back to the shared temporary folder, where the user
    // id in the name keeps users apart: uid 1000 gets Nalvo-1000.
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

namespace {

// Makes `folder` one private folder: created 0700 when missing; when present it
// must be a folder (not a link to one) that we own, and it is made 0700.
void makePrivateFolder(const fs::path& folder) {
    // EEXIST is no failure here, because the checks below decide whether what is already there may
    // be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("cannot create private folder", folder,
                                   std::error_code(errno, std::generic_category()));
    struct stat info {};
    // lstat: a link planted at the path must not redirect our files.
    if (lstat(folder.c_str(), &info) != 0)
        throw fs::filesystem_error("cannot read private folder", folder,
                                   std::error_code(errno, std::generic_category()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        throw fs::filesystem_error("private folder is not ours", folder,
                                   std::make_error_code(std::errc::permission_denied));
    // The mask takes in the setuid, setgid and sticky bits too, so 02700 inherited from a setgid
    // parent is also reset.
    if ((info.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("cannot make folder private", folder,
                                   std::error_code(errno, std::generic_category()));
}

}  // namespace

void Folders::ensurePrivateTemporary() const {
    fs::create_directories(temporary.parent_path());
    makePrivateFolder(temporary);
}

void Folders::makePrivateFolders(const fs::path& base, const fs::path& folder) {
    // Worked out from the text alone: /c/a/b under /c gives a/b, so /c/a and then /c/a/b are made,
    // while /d gives ../d and is refused at its first part.
    const fs::path relative = folder.lexically_relative(base);
    if (relative == ".") return;
    fs::path current = base;
    for (const auto& part : relative) {
        if (part == "..")
            throw fs::filesystem_error("folder is outside its base", folder,
                                       std::make_error_code(std::errc::invalid_argument));
        current /= part;
        makePrivateFolder(current);
    }
}

}  // namespace nalvo
