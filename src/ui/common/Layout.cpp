/*
 * Registers the resource bundle first, because the builder loads the named layout from it.
 */
#include "ui/common/Layout.h"

#include "ui/common/Resources.h"

namespace nalvo::ui {

Layout::Layout(const std::string& name) : name_(name) {
    registerResources();
    builder_ = Gtk::Builder::create_from_resource("/com/orvendalim/Nalvo/ui/" + name + ".ui");
}

}  // namespace nalvo::ui
