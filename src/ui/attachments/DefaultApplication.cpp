/*
 * Passes the file to the shared ui opener, along with the attachment wording for failures.
 */
#include "ui/attachments/DefaultApplication.h"

#include "ui/common/DefaultApplication.h"

namespace nalvo::attachments {

void openWithDefaultApplication(const std::filesystem::path& file) {
    ui::openWithDefaultApplication(file, "attachments", "could not open attachment");
}

}  // namespace nalvo::attachments
