#pragma once

#include <gtkmm/widget.h>

namespace nalvo::ui {

// Under `root`, the wheel never changes a value: over a spin button, a scale, a
// calendar or a pop-up choice it scrolls the page the control sits in (nothing when
// there is none), so a page scrolled past its controls keeps their values.
void keepWheelForScrolling(Gtk::Widget& root);

}  // namespace nalvo::ui
