/*
 * Keeps windows in a map under their key's text identifier, so asking twice for one key gives the
 * same window. ensure() makes and registers a window, and present() adds raising it. A close from
 * the user and a close from code both end in close(), which unregisters, disposes and then
 * reports.
 */
#include "app/WindowRegistry.h"

#include <glibmm/main.h>

namespace nalvo::app {

WindowRegistry::~WindowRegistry() { closeAll(); }

Gtk::Window& WindowRegistry::ensure(const WindowKey& key, const Factory& factory) {
    const auto identifier = key.identifier();
    if (auto found = entries_.find(identifier); found != entries_.end()) return *found->second.made.window;
    Made made = factory();
    Gtk::Window* window = made.window;
    const auto& scene = windowScene(key.role);
    // The scene's title fills in only where the factory set none, while a scene width above zero
    // replaces the factory's size.
    if (!scene.title.empty() && window->get_title().empty()) window->set_title(Glib::ustring(std::string(scene.title)));
    if (scene.defaultWidth > 0) window->set_default_size(scene.defaultWidth, scene.defaultHeight);
    // Closing leaves the registry; the window is ended on the next turn, outside
    // its own signal emission.
    window->signal_close_request().connect(
        [this, identifier] {
            // The key is looked up again on the idle turn, because close() may have removed the
            // entry meanwhile.
            Glib::signal_idle().connect_once([this, identifier] {
                if (auto found = entries_.find(identifier); found != entries_.end()) close(found->second.key);
            });
            if (auto found = entries_.find(identifier); found != entries_.end()) found->second.made.window->set_visible(false);
            // True stops GTK's default handler, which would otherwise destroy the window before
            // dispose gets it.
            return true;
        },
        false);
    entries_.emplace(identifier, Entry{key, std::move(made)});
    return *window;
}

Gtk::Window& WindowRegistry::present(const WindowKey& key, const Factory& factory) {
    Gtk::Window& window = ensure(key, factory);
    window.present();
    return window;
}

Gtk::Window* WindowRegistry::find(const WindowKey& key) const {
    const auto found = entries_.find(key.identifier());
    return found == entries_.end() ? nullptr : found->second.made.window;
}

std::optional<WindowKey> WindowRegistry::keyOf(const Gtk::Window* window) const {
    for (const auto& [identifier, entry] : entries_)
        if (entry.made.window == window) return entry.key;
    return std::nullopt;
}

std::vector<Gtk::Window*> WindowRegistry::windows(WindowRole role) const {
    std::vector<Gtk::Window*> found;
    for (const auto& [identifier, entry] : entries_)
        if (entry.key.role == role) found.push_back(entry.made.window);
    return found;
}

void WindowRegistry::close(const WindowKey& key) {
    const auto found = entries_.find(key.identifier());
    if (found == entries_.end()) return;
    // The entry leaves the map before any callback runs, so dispose and onRemoved no longer find
    // it. The parameter may refer to the erased entry's own key, as from closeAll(), so entry.key
    // is used from here on.
    Entry entry = std::move(found->second);
    entries_.erase(found);
    entry.made.dispose(entry.made.window);
    if (onRemoved) onRemoved(entry.key);
}

void WindowRegistry::closeAll() {
    while (!entries_.empty()) close(entries_.begin()->second.key);
}

}  // namespace nalvo::app
