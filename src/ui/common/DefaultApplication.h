#pragma once

#include <filesystem>
#include <string>

namespace nalvo::ui {

// Opens a file with the default application for its type, or a folder in the
// file manager: GIO with a file URI, never a shell. A failure is logged under
// `logCategory` as "<failure>: <reason>"; nothing is shown. Main thread.
void openWithDefaultApplication(const std::filesystem::path& path, std::string logCategory, std::string failure);

}  // namespace nalvo::ui
