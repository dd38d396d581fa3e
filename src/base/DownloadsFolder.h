#pragma once

#include <filesystem>

namespace nalvo {

// The user's Downloads folder (XDG), else the home folder: where save, export and
// print dialogs start.
std::filesystem::path downloadsFolder();

}  // namespace nalvo
