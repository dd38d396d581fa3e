#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <string>

namespace nalvo::ui {

// An outlined single-line field (8 px padding, radius 8) with its own placeholder,
// shown only while the text is empty.
class FormOutlinedTextField : public Gtk::Box {
public:
    FormOutlinedTextField(std::string text, std::string placeholder, std::function<void(const std::string&)> onChange);
    Gtk::Entry& entry() { return entry_; }
    void setText(const std::string& text);

private:
    Gtk::Entry entry_;
    std::function<void(const std::string&)> onChange_;
    bool settingText_ = false;
};

// An outlined multi-line monospaced editor between `minHeight` and `maxHeight` px high.
class FormOutlinedTextEditor : public Gtk::Box {
public:
    FormOutlinedTextEditor(std::string text, int minHeight, int maxHeight,
                           std::function<void(const std::string&)> onChange);
    Gtk::TextView& textView() { return view_; }
    void setText(const std::string& text);

private:
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView view_;
    std::function<void(const std::string&)> onChange_;
    bool settingText_ = false;
};

}  // namespace nalvo::ui
