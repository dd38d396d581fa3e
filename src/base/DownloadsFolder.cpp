/*
 * Asks GLib for the download directory and falls back to home when the answer is null or empty.
 */
#include "base/DownloadsFolder.h"

#include <glib.h>

namespace nalvo {

std::filesystem::path downloadsFolder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
    return g_get_home_dir();
}

}  // namespace nalvo
