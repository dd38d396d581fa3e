#pragma once

#include <gtkmm/builder.h>

#include <glib.h>

#include <string>

namespace nalvo::ui {

// A widget's fixed layout, built from ui/<name>.ui in our resource bundle. The widgets
// stay alive at least as long as this object; code fills in what is dynamic.
class Layout {
public:
    explicit Layout(const std::string& name);

    // The widget of that id. A missing id or another type is a mistake in the layout
    // file, found by the first test that builds it: the program stops.
    template <class T>
    T& get(const char* id) const {
        T* widget = builder_->get_widget<T>(id);
        if (!widget) g_error("layout %s: no widget \"%s\" of the expected type", name_.c_str(), id);
        return *widget;
    }

private:
    std::string name_;
    Glib::RefPtr<Gtk::Builder> builder_;
};

}  // namespace nalvo::ui
