#pragma once

#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>

#include <functional>
#include <string>
#include <vector>

namespace nalvo::ui {

// One swatch per account colour, in the fixed order; the picked one wears a ring.
// A click reports the name and does nothing else. A narrow column takes the swatches
// onto further lines.
class AccountColorPicker : public Gtk::FlowBox {
public:
    explicit AccountColorPicker(std::function<void(const std::string&)> onPick);
    // The ringed swatch: the one spelled exactly so, else none.
    void setSelection(const std::string& colorName);
    const std::string& selection() const { return selection_; }

private:
    std::function<void(const std::string&)> onPick_;
    std::vector<Gtk::Button*> swatches_;
    std::string selection_;
};

}  // namespace nalvo::ui
