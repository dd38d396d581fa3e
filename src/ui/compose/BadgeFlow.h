#pragma once

#include "viewrules/compose/TokenFlowLayout.h"

#include <gtkmm/widget.h>

namespace nalvo::ui {

// Lays its children out like words (compose::TokenFlowLayout): left to right at
// their natural sizes, wrapping when a line is full; its height follows its width.
class BadgeFlow : public Gtk::Widget {
public:
    explicit BadgeFlow(compose::TokenFlowLayout layout = {});
    ~BadgeFlow() override;

    // `child` is the caller's (managed or outliving the flow); placed last.
    void append(Gtk::Widget& child);
    void insertBefore(Gtk::Widget& child, Gtk::Widget& sibling);
    void remove(Gtk::Widget& child);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    std::vector<compose::TokenFlowLayout::Size> childSizes() const;

    compose::TokenFlowLayout layout_;
};

}  // namespace nalvo::ui
