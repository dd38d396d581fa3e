/*
 * Asks GIO which desktop entry opens mailto links and, on request, registers this program's own
 * entry for them, matching entries by desktop ID.
 */
#include "ui/settings/DefaultMailProgram.h"

#include "base/Log.h"

#include <gio/gio.h>

namespace nalvo::ui {

namespace {

constexpr const char* kMailLinkType = "x-scheme-handler/mailto";

}  // namespace

DefaultMailProgram::DefaultMailProgram(std::string desktopID) : desktopID_(std::move(desktopID)) {}

bool DefaultMailProgram::isDefault() const {
    GAppInfo* handler = g_app_info_get_default_for_type(kMailLinkType, FALSE);
    if (!handler) return false;
    const char* id = g_app_info_get_id(handler);
    const bool ours = id && desktopID_ == id;
    g_object_unref(handler);
    return ours;
}

void DefaultMailProgram::makeDefault() const {
    // Our entry as the desktop knows it; without one there is nothing to register.
    GList* all = g_app_info_get_all();
    GAppInfo* ours = nullptr;
    for (GList* item = all; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* id = g_app_info_get_id(info);
        // Takes its own reference because freeing the list below drops the list's references;
        // without it, ours would dangle. Only the first match is kept.
        if (!ours && id && desktopID_ == id) ours = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    if (!ours) {
        log::notice("settings", "no desktop entry " + desktopID_ + " to open mail links with");
        return;
    }
    GError* error = nullptr;
    // GIO fills in error only on failure, so the message is read and freed inside this branch.
    if (!g_app_info_set_as_default_for_type(ours, kMailLinkType, &error)) {
        log::notice("settings", std::string("could not become the mail link handler: ") + error->message);
        g_error_free(error);
    }
    g_object_unref(ours);
}

}  // namespace nalvo::ui
