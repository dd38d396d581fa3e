/*
 * Builds form rows from a few shared measures. The basic row puts a fixed-width label before any
 * content widget; the text field and value rows own their content and wrap it in such a row, which
 * GTK manages as their child. The toggle row has its own layout with the switch first, and the
 * described toggle stacks a text under one. Side and vertical margins come from one helper, and
 * the divider derives its inset from the same constants, so changing a measure moves them
 * together.
 */
#include "ui/common/FormLabelRow.h"

#include "ui/common/Accessible.h"
#include "ui/common/WrapBox.h"

#include <gtk/gtk.h>

namespace nalvo::ui {

namespace {
constexpr int kLabelColumnWidth = 64;
constexpr int kColumnGap = 12;
constexpr int kOuterPadding = 16;

// GTK adds up the margins of neighbours, so two stacked rows have 16 px between them, plus any
// spacing of their container.
void padRow(Gtk::Widget& row, bool appliesOuterPadding) {
    row.set_margin_start(appliesOuterPadding ? kOuterPadding : 0);
    row.set_margin_end(appliesOuterPadding ? kOuterPadding : 0);
    row.set_margin_top(8);
    row.set_margin_bottom(8);
}

Gtk::Align alignFor(FormLabelAlignment alignment) {
    switch (alignment) {
    case FormLabelAlignment::top:
        return Gtk::Align::START;
    case FormLabelAlignment::center:
        return Gtk::Align::CENTER;
    case FormLabelAlignment::firstBaseline:
        return Gtk::Align::BASELINE;
    }
    // Reached only by a value outside the enum, which is then centred.
    return Gtk::Align::CENTER;
}
}  // namespace

Gtk::SizeRequestMode FormColumnLabel::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

// The width asked about is ignored. Horizontally the answer is a flat 64 px with no baseline (-1);
// vertically the label is measured as if given 64 px, so a text that wraps to three lines there
// always asks for the height of three.
void FormColumnLabel::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = natural = kLabelColumnWidth;
        minimumBaseline = naturalBaseline = -1;
        return;
    }
    Gtk::Label::measure_vfunc(orientation, kLabelColumnWidth, minimum, natural, minimumBaseline, naturalBaseline);
}

FormLabelRow::FormLabelRow(std::string label, FormLabelAlignment labelAlignment, bool appliesOuterPadding,
                           int labelTopPadding, Gtk::Widget& content)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, kColumnGap) {
    add_css_class("nalvo-form-row");
    label_.set_text(label);
    label_.add_css_class("dim-label");
    label_.add_css_class("nalvo-form-label");
    label_.set_selectable(true);
    label_.set_xalign(0);
    wrapAnywhere(label_);
    label_.set_margin_top(labelTopPadding);
    // GTK makes a label focusable when it becomes selectable, so this has to follow
    // set_selectable() to keep the label out of the Tab order. The other selectable texts below do
    // the same.
    label_.set_focusable(false);
    const Gtk::Align align = alignFor(labelAlignment);
    label_.set_valign(align);
    // Baselines line up only when both neighbours ask for it, so the content's own vertical
    // alignment is overridden here; with the other alignments it is left alone.
    if (align == Gtk::Align::BASELINE) content.set_valign(Gtk::Align::BASELINE);
    content.set_hexpand(true);
    content.set_halign(Gtk::Align::FILL);
    append(label_);
    append(content);
    padRow(*this, appliesOuterPadding);
}

FormLabelTextField::FormLabelTextField(std::string label, std::string placeholder, Style style,
                                       LeftAlignedTextField::Font font)
    : Gtk::Box(Gtk::Orientation::VERTICAL), field_(std::move(placeholder), std::move(font)) {
    add_css_class("nalvo-form-text-field");
    // Reads the label before it is moved into the row at the end.
    ui::setAccessibleLabel(field_, label);
    field_.set_hexpand(true);
    frame_.set_hexpand(true);
    frame_.append(field_);
    if (style.composeOutline) {
        frame_.add_css_class("nalvo-compose-field");
        field_.set_size_request(-1, 22);
        // The flag and the style class change together, so isFocused() agrees with what the frame
        // shows.
        field_.onFocusChange = [this](bool focused) {
            isFocused_ = focused;
            if (focused)
                frame_.add_css_class("focused");
            else
                frame_.remove_css_class("focused");
        };
    } else if (style.showsOutline) {
        frame_.add_css_class("nalvo-outlined");
        field_.set_size_request(-1, 28);
    } else {
        field_.set_size_request(-1, 20);
    }
    // A framed field is centred against its label; a plain one shares the label's text baseline.
    const bool centred = style.showsOutline || style.composeOutline;
    append(*Gtk::make_managed<FormLabelRow>(std::move(label),
                                            centred ? FormLabelAlignment::center : FormLabelAlignment::firstBaseline,
                                            style.appliesOuterPadding, 0, frame_));
}

FormLabelValueRow::FormLabelValueRow(std::string label, std::string value, bool appliesOuterPadding)
    : Gtk::Box(Gtk::Orientation::VERTICAL) {
    value_.set_text(value);
    value_.set_selectable(true);
    value_.set_xalign(0);
    wrapAnywhere(value_);
    value_.set_focusable(false);
    // The row only holds value_, which stays a member, so setValue() changes the text in place.
    append(*Gtk::make_managed<FormLabelRow>(std::move(label), FormLabelAlignment::firstBaseline, appliesOuterPadding,
                                            0, value_));
}

FormLabelToggleRow::FormLabelToggleRow(std::string label, bool isOn, bool appliesOuterPadding,
                                       std::function<void(bool)> onToggle)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, kColumnGap), onToggle_(std::move(onToggle)) {
    add_css_class("nalvo-form-toggle-row");
    // Set before the handler is connected, so the initial state is not reported as a toggle.
    switch_.set_active(isOn);
    switch_.set_valign(Gtk::Align::CENTER);
    // The visible label is a separate widget, so the switch is given its name for screen readers
    // here.
    gtk_accessible_update_property(GTK_ACCESSIBLE(switch_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    // The property changes for clicks, keys and code alike; settingOn_ singles out the changes
    // made through setOn(). Setting the switch directly through toggle() does reach the callback.
    switch_.property_active().signal_changed().connect([this] {
        if (!settingOn_ && onToggle_) onToggle_(switch_.get_active());
    });
    label_.set_text(label);
    label_.set_selectable(true);
    label_.set_single_line_mode(true);
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    label_.set_xalign(0);
    label_.set_hexpand(true);
    label_.set_valign(Gtk::Align::CENTER);
    label_.set_focusable(false);
    append(switch_);
    append(label_);
    padRow(*this, appliesOuterPadding);
}

// The change notification runs inside set_active(), so the flag only has to cover that one call. A
// callback that stores the value can therefore be followed by setOn() without looping.
void FormLabelToggleRow::setOn(bool isOn) {
    settingOn_ = true;
    switch_.set_active(isOn);
    settingOn_ = false;
}

// The inner row gets no side padding, and its own 8 px bottom margin forms the gap above the text.
// Toggles reach the caller through that row's callback.
DescribedToggleRow::DescribedToggleRow(std::string label, std::string detail, bool isOn,
                                       std::function<void(bool)> onToggle)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), row_(std::move(label), isOn, false, std::move(onToggle)) {
    add_css_class("nalvo-described-toggle");
    detail_.set_text(detail);
    detail_.add_css_class("caption");
    detail_.add_css_class("dim-label");
    detail_.set_selectable(true);
    detail_.set_wrap(true);
    detail_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    detail_.set_xalign(0);
    detail_.set_margin_start(30);
    detail_.set_margin_bottom(8);
    detail_.set_focusable(false);
    append(row_);
    append(detail_);
}

FormFieldDivider::FormFieldDivider() : Gtk::Separator(Gtk::Orientation::HORIZONTAL) {
    // 16 + 64 + 12: the row padding, the label column and the gap. In a row without outer padding
    // the content starts at 76 instead, so the divider lines up only with padded rows.
    set_margin_start(kOuterPadding + kLabelColumnWidth + kColumnGap);
}

}  // namespace nalvo::ui
