#pragma once

#include "editor/ComposeImages.h"

#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <string>

namespace nalvo::ui {

// "Show the message as Markdown?" over the window of `anchor`; the answer (true: show
// Markdown) arrives when the user chose.
void askMarkdownSwitch(Gtk::Widget& anchor, const std::string& detail, std::function<void(bool)> answer);

// Asks once for a batch above 5 MiB whether to make its images smaller; smaller
// batches continue at once with the actual size.
void askToShrink(Gtk::Widget& anchor, std::int64_t totalBytes,
                 std::function<void(editor::ComposeImages::Size)> continuation);

}  // namespace nalvo::ui
