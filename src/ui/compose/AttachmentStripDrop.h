#pragma once

#include <gtkmm/box.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/widget.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace nalvo::ui {

// Files dropped anywhere on `target` (a compose window's content) go to `onDrop`
// (local files only, in order); it answers whether the drop was taken (not while
// the window is held). `onDragging` follows whether files are over the target.
Glib::RefPtr<Gtk::DropTarget> installAttachmentDrop(Gtk::Widget& target,
                                                    std::function<bool(std::vector<std::filesystem::path>)> onDrop,
                                                    std::function<void(bool)> onDragging);

// "Drop to attach" over a dimmed window while files are dragged over it; it lets
// the pointer through.
class AttachmentStripDropOverlay : public Gtk::Box {
public:
    AttachmentStripDropOverlay();
};

}  // namespace nalvo::ui
