/*
 * Makes sure the contacts folder exists and only then hands its path to the default application;
 * if creating it throws, the error is logged and nothing is opened.
 */
#include "ui/people/ContactsFolderOpening.h"

#include "base/Log.h"
#include "people/Contacts.h"
#include "ui/common/DefaultApplication.h"

namespace nalvo::people {

void openContactsFolder(const Folders& folders) {
    std::filesystem::path folder;
    try {
        folder = ensureContactsFolder(folders);
    } catch (const std::exception& error) {
        log::error("people", std::string("could not create the contacts folder: ") + error.what());
        return;
    }
    ui::openWithDefaultApplication(folder, "people", "could not open the contacts folder");
}

}  // namespace nalvo::people
