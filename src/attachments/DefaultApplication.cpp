/*
 * Hands a file to the desktop's default application through GIO without waiting for it. The launch
 * is asynchronous, so its outcome reaches only the callback, which needs a running main loop and
 * logs a failure; the caller gets no result.
 */
#include "attachments/DefaultApplication.h"

#include "base/Log.h"

#include <gio/gio.h>

namespace nalvo::attachments {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        log::error("attachments", std::string("could not open attachment: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
    }
}

}  // namespace

void openWithDefaultApplication(const std::filesystem::path& file) {
    GFile* location = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(location);
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, &launched, nullptr);
    // The URI string and the GFile belong to this function and can go before the launch ends, as
    // GIO keeps its own copy of the URI.
    g_free(uri);
    g_object_unref(location);
}

}  // namespace nalvo::attachments
