#include "ui/common/KeptPositionPaned.h"

namespace nalvo::ui {

KeptPositionPaned::KeptPositionPaned(Gtk::Orientation orientation) : Gtk::Paned(orientation) {
    // Every move outside an allocation is a choice (code or a drag); the moves that
    // an allocation makes only fit the divider into the space there is.
    property_position().signal_changed().connect([this] {
        if (!allocating_) kept_ = get_position();
    });
}

void KeptPositionPaned::size_allocate_vfunc(int width, int height, int baseline) {
    const int length = get_orientation() == Gtk::Orientation::HORIZONTAL ? width : height;
    allocating_ = true;
    // Only when the size changed: the paned fits the position in again, once.
    if (length != allocatedLength_ && kept_ >= 0 && get_position() != kept_) set_position(kept_);
    allocatedLength_ = length;
    Gtk::Paned::size_allocate_vfunc(width, height, baseline);
    allocating_ = false;
}

}  // namespace nalvo::ui
