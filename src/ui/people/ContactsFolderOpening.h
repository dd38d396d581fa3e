#pragma once

#include "base/Folders.h"

namespace nalvo::people {

// "Open Folder": shows the contacts folder (created when missing) in the file
// manager, through GIO with a file URI. A failure is logged. Main thread.
void openContactsFolder(const Folders& folders);

}  // namespace nalvo::people
