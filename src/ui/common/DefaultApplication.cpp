/*
 * Turns a path into a file URI and has GIO open it asynchronously, so the caller gets control back
 * before the outcome is known. The log texts travel in a heap object that the completion callback
 * takes over.
 */
#include "ui/common/DefaultApplication.h"

#include "base/Log.h"

#include <gio/gio.h>

#include <memory>

namespace nalvo::ui {

namespace {

struct Launch {
    std::string logCategory;
    std::string failure;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
    // Taking ownership first frees the texts on success and failure alike.
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        log::error(launch->logCategory, launch->failure + ": " + (error ? error->message : "unknown"));
        g_clear_error(&error);
    }
}

}  // namespace

void openWithDefaultApplication(const std::filesystem::path& path, std::string logCategory, std::string failure) {
    GFile* location = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(location);
    // Ownership of the Launch passes to the callback here.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, &launched,
                                            new Launch{std::move(logCategory), std::move(failure)});
    g_free(uri);
    g_object_unref(location);
}

}  // namespace nalvo::ui
