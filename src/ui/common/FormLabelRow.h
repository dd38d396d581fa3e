#pragma once

#include "ui/common/LeftAlignedTextField.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/switch.h>

#include <functional>
#include <string>

namespace nalvo::ui {

// The labelled rows of the settings forms and the compose header: a 64 px label
// column, 12 px gap, the content stretched over the rest; 16 px at the sides when
// asked, 8 px above and below. Every text can be selected and copied.

enum class FormLabelAlignment {
    top,
    center,
    firstBaseline,
};

// The label column's text: 64 px wide whatever it says. A label too long for the
// column wraps onto more lines in it (inside a word when one word is too long), so
// every row's content starts at the same place and nothing of the label is cut.
class FormColumnLabel : public Gtk::Label {
protected:
    // Always laid out at the column's width, so its height is the same whatever width
    // it is asked about: the rows' height-for-width stays consistent.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
};

class FormLabelRow : public Gtk::Box {
public:
    // `content` is the caller's (managed or outliving the row).
    FormLabelRow(std::string label, FormLabelAlignment labelAlignment, bool appliesOuterPadding, int labelTopPadding,
                 Gtk::Widget& content);
    Gtk::Label& label() { return label_; }

private:
    FormColumnLabel label_;
};

// A labelled single-line field: plain, outlined (8 px padding, radius 8), or in the
// compose style (fill and outline light up while focused). The compose style wins
// when both are asked for.
class FormLabelTextField : public Gtk::Box {
public:
    struct Style {
        bool showsOutline = false;
        bool appliesOuterPadding = true;
        bool composeOutline = false;
    };
    FormLabelTextField(std::string label, std::string placeholder, Style style,
                       LeftAlignedTextField::Font font = {});

    // The field: setText / onTextChanged, setFocusToken, keys.onTabForward and
    // keys.onTabBackward.
    LeftAlignedTextField& field() { return field_; }
    bool isFocused() const { return isFocused_; }

private:
    LeftAlignedTextField field_;
    Gtk::Box frame_;
    bool isFocused_ = false;
};

// A labelled read-only value.
class FormLabelValueRow : public Gtk::Box {
public:
    FormLabelValueRow(std::string label, std::string value, bool appliesOuterPadding);
    void setValue(const std::string& value) { value_.set_text(value); }

private:
    Gtk::Label value_;
};

// A switch followed by its label on one line.
class FormLabelToggleRow : public Gtk::Box {
public:
    FormLabelToggleRow(std::string label, bool isOn, bool appliesOuterPadding, std::function<void(bool)> onToggle);
    Gtk::Switch& toggle() { return switch_; }
    void setOn(bool isOn);

private:
    Gtk::Switch switch_;
    Gtk::Label label_;
    std::function<void(bool)> onToggle_;
    bool settingOn_ = false;
};

// A toggle row with an explanatory text below it that wraps as needed.
class DescribedToggleRow : public Gtk::Box {
public:
    DescribedToggleRow(std::string label, std::string detail, bool isOn, std::function<void(bool)> onToggle);
    FormLabelToggleRow& row() { return row_; }

private:
    FormLabelToggleRow row_;
    Gtk::Label detail_;
};

// A separator that starts where the content column of a padded row starts (92 px).
class FormFieldDivider : public Gtk::Separator {
public:
    FormFieldDivider();
};

}  // namespace nalvo::ui
