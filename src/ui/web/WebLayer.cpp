/*
 * Finds the function that creates web layers, either linked in or looked up in a module beside the
 * program, and makes layers through it. Both shared() and load() go through moduleEntry(), so
 * whichever runs first loads the module and later calls reuse the entry.
 */
#include "ui/web/WebLayer.h"

#include <giomm/appinfo.h>
#include <glib.h>
#include <gmodule.h>

#include <filesystem>

#ifdef NALVO_WEB_LINKED_IN
extern "C" nalvo::render::WebLayer* nalvo_web_layer_create(const nalvo::render::WebLayerOptions* options);
#endif

namespace nalvo::render {

namespace {

#ifdef NALVO_WEB_LINKED_IN
WebModuleEntry moduleEntry() { return &nalvo_web_layer_create; }
#else
// The module's entry, loaded once and kept for the life of the process. A missing or
// broken module is a broken installation: the program stops and says which file.
WebModuleEntry moduleEntry() {
    static const WebModuleEntry entry = [] {
        std::filesystem::path folder = ".";
        // The program's own path makes the lookup independent of the working directory, which
        // serves only when the link cannot be read.
        if (gchar* program = g_file_read_link("/proc/self/exe", nullptr)) {
            folder = std::filesystem::path(program).parent_path();
            g_free(program);
        }
        const std::filesystem::path file = folder / webModuleFileName;
        GModule* module = g_module_open(file.c_str(), G_MODULE_BIND_LOCAL);
        if (!module) g_error("cannot load %s: %s", file.c_str(), g_module_error());
        // Keeps the module from being unloaded, so the entry and the layers' code stay valid.
        g_module_make_resident(module);
        gpointer symbol = nullptr;
        if (!g_module_symbol(module, webModuleEntryName, &symbol) || !symbol)
            g_error("%s has no %s", file.c_str(), webModuleEntryName);
        return reinterpret_cast<WebModuleEntry>(symbol);
    }();
    return entry;
}
#endif

}  // namespace

MessageBodyView::MessageBodyView() : Gtk::Box(Gtk::Orientation::VERTICAL) {}

MessageBodyView::~MessageBodyView() = default;

WebLayer::~WebLayer() = default;

WebLayer& WebLayer::shared() {
    // Null options ask for the standard folders. The layer is never deleted, so no destructor runs
    // at exit.
    static WebLayer* layer = moduleEntry()(nullptr);
    return *layer;
}

std::unique_ptr<WebLayer> WebLayer::load(WebLayerOptions options) {
    return std::unique_ptr<WebLayer>(moduleEntry()(&options));
}

void openInBrowser(const std::string& url) {
    auto decision = decideLinkClick(url, false);
    // Other decisions, such as for a mailto link, end here.
    if (decision.action != LinkAction::openInBrowser) return;
    try {
        Gio::AppInfo::launch_default_for_uri_async(decision.url);
    } catch (const Glib::Error&) {
    }
}

}  // namespace nalvo::render
