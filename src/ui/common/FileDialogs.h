#pragma once

#include "base/Task.h"

#include <gtkmm/window.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nalvo::ui {

// Asks where to save one file, proposing `suggestedName`; with a MIME type the
// dialog offers only files of that type. None: the user cancelled. Main thread.
Task<std::optional<std::filesystem::path>> chooseSaveFile(Gtk::Window* parent, std::string title,
                                                          std::string suggestedName, std::string mimeType);

// Asks for one existing file to open; with a MIME type the dialog offers only files of
// that type. None: the user cancelled. Main thread.
Task<std::optional<std::filesystem::path>> chooseOpenFile(Gtk::Window* parent, std::string title, std::string mimeType);

// Asks for a folder, starting in `startFolder`; the accept button says `acceptLabel`.
Task<std::optional<std::filesystem::path>> chooseFolder(Gtk::Window* parent, std::string title,
                                                        std::filesystem::path startFolder, std::string acceptLabel);

}  // namespace nalvo::ui
