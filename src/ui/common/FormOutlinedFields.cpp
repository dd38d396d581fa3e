/*
 * Wraps a GTK entry and a text view as outlined form fields that report the user's edits to one
 * callback. GTK emits its changed signal for writes by code too, so setText raises settingText_
 * around the write and the handler stays silent. The constructors put in the first text before
 * they connect the handler, so that text is not reported either.
 */
#include "ui/common/FormOutlinedFields.h"

#include <algorithm>

namespace nalvo::ui {

FormOutlinedTextField::FormOutlinedTextField(std::string text, std::string placeholder,
                                             std::function<void(const std::string&)> onChange)
    : onChange_(std::move(onChange)) {
    add_css_class("nalvo-outlined");
    entry_.add_css_class("nalvo-plain-entry");
    entry_.set_has_frame(false);
    entry_.set_hexpand(true);
    entry_.set_text(text);
    // GTK shows the placeholder only while the field is empty, and clicks reach the field.
    entry_.set_placeholder_text(placeholder);
    entry_.signal_changed().connect([this] {
        if (!settingText_ && onChange_) onChange_(entry_.get_text());
    });
    append(entry_);
}

void FormOutlinedTextField::setText(const std::string& text) {
    // Equal text is not written again, which would disturb the caret, so the owner may send back
    // each edit it is told of.
    if (entry_.get_text().raw() == text) return;
    settingText_ = true;
    entry_.set_text(text);
    settingText_ = false;
}

FormOutlinedTextEditor::FormOutlinedTextEditor(std::string text, int minHeight, int maxHeight,
                                               std::function<void(const std::string&)> onChange)
    : onChange_(std::move(onChange)) {
    add_css_class("nalvo-outlined");
    add_css_class("nalvo-outlined-editor");
    view_.set_monospace(true);
    view_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    view_.get_buffer()->set_text(text);
    view_.get_buffer()->signal_changed().connect([this] {
        if (!settingText_ && onChange_) onChange_(view_.get_buffer()->get_text());
    });
    scroller_.set_child(view_);
    scroller_.set_hexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_min_content_height(minHeight);
    // The maximum must not lie below the minimum: 120 and 80 give 120 for both.
    scroller_.set_max_content_height(std::max(minHeight, maxHeight));
    // Lets the editor grow with its text up to the maximum, after which it scrolls.
    scroller_.set_propagate_natural_height(true);
    append(scroller_);
}

void FormOutlinedTextEditor::setText(const std::string& text) {
    if (view_.get_buffer()->get_text().raw() == text) return;
    settingText_ = true;
    view_.get_buffer()->set_text(text);
    settingText_ = false;
}

}  // namespace nalvo::ui
