#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace nalvo::ui {

// What a screen reader says for the widget, where nothing it shows names it.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& text);

// The widget goes by the words `label` shows (a field by its caption, a button by its
// text beside an icon), so the two never drift apart.
void labelledBy(Gtk::Widget& widget, Gtk::Widget& label);

// Images are decoration: the control or row they sit in carries the words. Our images
// are presentation-only unless given a role of their own; called once after GTK starts.
void makeImagesDecorative();

// The words the labels under `content` show, in order, joined for a screen reader.
std::string shownText(Gtk::Widget& content);

// A drop-down's button, the part that takes the focus, goes by the drop-down's name.
void nameDropDownButton(Gtk::Widget& dropDown);

}  // namespace nalvo::ui
