#pragma once

#include <gtkmm/paned.h>

namespace nalvo::ui {

// A paned that keeps the divider where it was put. A narrow window pushes the
// divider back, but once the window is wide again the divider returns to the
// position last set in code or by dragging, so a column does not stay squeezed.
class KeptPositionPaned : public Gtk::Paned {
public:
    explicit KeptPositionPaned(Gtk::Orientation orientation);

    // The position the divider returns to whenever there is room.
    int keptPosition() const { return kept_; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int kept_ = -1;
    int allocatedLength_ = -1;
    bool allocating_ = false;
};

}  // namespace nalvo::ui
