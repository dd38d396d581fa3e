#pragma once

#include <filesystem>

namespace nalvo::attachments {

// Opens the file with the default application for its type: GIO with a file URI,
// never a shell. A failure is logged; nothing is shown. Main thread.
void openWithDefaultApplication(const std::filesystem::path& file);

}  // namespace nalvo::attachments
