/*
 * Makes sure the contacts folder exists, then asks the desktop through GIO to open it in the
 * default handler. The launch ends later in launched, so a failure at either step reaches only the
 * log, not the caller.
 */
#include "people/ContactsFolderOpening.h"

#include "base/Log.h"
#include "people/core/Contacts.h"

#include <gio/gio.h>

namespace nalvo::people {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        log::error("people", std::string("could not open the contacts folder: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
    }
}

}  // namespace

void openContactsFolder(const Folders& folders) {
    std::filesystem::path folder;
    try {
        folder = ensureContactsFolder(folders);
    } catch (const std::exception& error) {
        log::error("people", std::string("could not create the contacts folder: ") + error.what());
        return;
    }
    // The launcher takes a URI, so the path is turned into one.
    GFile* location = g_file_new_for_path(folder.c_str());
    gchar* uri = g_file_get_uri(location);
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, &launched, nullptr);
    g_free(uri);
    g_object_unref(location);
}

}  // namespace nalvo::people
