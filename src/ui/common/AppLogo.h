#pragma once

#include <gtkmm/widget.h>

namespace nalvo::ui {

// The program's logo (com.orvendalim.Nalvo.svg) drawn at `size` px. Drawn rather than
// loaded as an icon: an SVG icon brings the SVG renderer into the process before the
// first frame.
class AppLogo : public Gtk::Widget {
public:
    explicit AppLogo(int size);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    int size_;
};

}  // namespace nalvo::ui
