#pragma once

#include "base/Folders.h"
#include "base/UUID.h"
#include "people/RGBAImage.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// The picture the user gave an account: one PNG per account, named by its UUID,
// in "AccountPictures" of the data folder.
namespace nalvo::people {

// The chosen file is no picture that can be used.
class AccountPictureError : public std::runtime_error {
public:
    AccountPictureError() : std::runtime_error("The file could not be opened because it is not in the right format.") {}

protected:
    explicit AccountPictureError(const std::string& what) : std::runtime_error(what) {}
};

// The chosen file is not a regular file that can be read (a pipe, a device, too
// large, missing); what() is the sentence saying why, e.g. "It is not a regular file.".
class AccountPictureFileError : public AccountPictureError {
public:
    explicit AccountPictureFileError(const std::string& reason) : AccountPictureError(reason) {}
};

// Creates nothing.
std::filesystem::path accountPicturesFolder(const Folders& folders);
std::filesystem::path accountPictureFile(const Folders& folders, const UUID& accountID);

// Stores the centred square of the picture, at most 256 pixels a side, as PNG
// (written to a temporary name and renamed, mode 0600). The chosen file is read as
// every dropped or chosen file is: a regular file only, never waited for. Throws
// AccountPictureFileError for a file that cannot be read so, AccountPictureError for
// one that is no usable picture (the earlier picture stays either way), or the file
// system's error.
void saveAccountPicture(const Folders& folders, const std::filesystem::path& imageFile, const UUID& accountID);

// Deletes the account's picture; never fails.
void removeAccountPicture(const Folders& folders, const UUID& accountID) noexcept;

// The centred square (origin rounded down), scaled down to 256 when larger, as PNG.
std::optional<std::string> squarePNGThumbnail(const RGBAImage& image);

}  // namespace nalvo::people
