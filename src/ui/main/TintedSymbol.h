#pragma once

#include <gtkmm/widget.h>

#include <array>
#include <string>

namespace nalvo::ui {

// A symbolic icon drawn in a colour given as data (a Gmail label's colour), so the
// colour never passes through stylesheet text.
class TintedSymbol : public Gtk::Widget {
public:
    TintedSymbol(std::string iconName, std::array<double, 3> rgb, int size);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string iconName_;
    std::array<double, 3> rgb_;
    int size_;
};

}  // namespace nalvo::ui
