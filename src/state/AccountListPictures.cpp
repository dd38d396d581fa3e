// The picture the user chose for an account.

#include "state/AppState.h"

#include "base/Background.h"
#include "base/Log.h"
#include "people/AccountPictures.h"

namespace nalvo::state {

Task<void> AccountList::setAccountPicture(UUID accountID, std::filesystem::path imageFile) {
    try {
        // A named awaiter: GCC 12 destroys captured temporaries of a co_await operand twice.
        auto store = background([folders = owner_.folders(), imageFile, accountID] {
            people::saveAccountPicture(folders, imageFile, accountID);
        });
        co_await store;
    } catch (const CancelledError&) {
        throw;
    } catch (const people::AccountPictureFileError& error) {
        // Why the file itself could not be read: a pipe, a device, too large, missing.
        log::error(owner_.logCategory, std::string("an account picture could not be read: ") + error.what());
        owner_.statusLine().showErrorMessage(std::string("Could not use that image as the account picture: ") +
                                             error.what());
        co_return;
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("an account picture could not be stored: ") + error.what());
        owner_.statusLine().showErrorMessage("Could not use that image as the account picture");
        co_return;
    }
    reloadAccountPictures();
}

void AccountList::removeAccountPicture(const UUID& accountID) {
    people::removeAccountPicture(owner_.folders(), accountID);
    reloadAccountPictures();
}

}  // namespace nalvo::state
