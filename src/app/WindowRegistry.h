#pragma once

#include "viewrules/app/WindowScenes.h"

#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nalvo::app {

// Owns every window by role and UUID: one window per key, raised when asked again.
// A window the user closes leaves the registry on the next main-loop turn.
class WindowRegistry {
public:
    // Makes a new window for a key; `dispose` ends it (delete for gtkmm windows,
    // gtk_window_destroy for windows made through the C API).
    struct Made {
        Gtk::Window* window = nullptr;
        std::function<void(Gtk::Window*)> dispose;
    };
    using Factory = std::function<Made()>;

    WindowRegistry() = default;
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // The window of `key`, made by `factory` when there is none, then presented.
    Gtk::Window& present(const WindowKey& key, const Factory& factory);
    // The window of `key`, made when missing, without presenting it.
    Gtk::Window& ensure(const WindowKey& key, const Factory& factory);
    Gtk::Window* find(const WindowKey& key) const;
    // The key of a registered window.
    std::optional<WindowKey> keyOf(const Gtk::Window* window) const;
    std::vector<Gtk::Window*> windows(WindowRole role) const;
    std::size_t size() const { return entries_.size(); }

    // Ends the window of `key` now.
    void close(const WindowKey& key);
    void closeAll();

    // Called after a window left the registry (closed by the user or by close()).
    std::function<void(const WindowKey&)> onRemoved;

private:
    struct Entry {
        WindowKey key;
        Made made;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace nalvo::app
