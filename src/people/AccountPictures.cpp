/*
 * Keeps one square PNG per account on disk. Saving reads the chosen file under a size limit,
 * decodes it, cuts and shrinks it, then writes a partial file that is renamed over the target.
 * Saving and removing build the path with the same function, so they agree on the name.
 */
#include "people/AccountPictures.h"

#include "base/FileBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace nalvo::people {

namespace {

// Larger files are no account picture anyone chose on purpose.
constexpr std::int64_t kMaxPictureFileBytes = 64 * 1024 * 1024;

}  // namespace

fs::path accountPicturesFolder(const Folders& folders) { return folders.applicationSupport / "AccountPictures"; }

fs::path accountPictureFile(const Folders& folders, const UUID& accountID) {
    return accountPicturesFolder(folders) / (accountID.text() + ".png");
}

std::optional<std::string> squarePNGThumbnail(const RGBAImage& image) {
    const int side = std::min(image.width, image.height);
    if (side <= 0) return std::nullopt;
    // A 1000 by 601 picture gives side 601 and origin (199, 0), then shrinks to 256.
    const RGBAImage square = croppedImage(image, (image.width - side) / 2, (image.height - side) / 2, side, side);
    const int target = std::min(side, 256);
    return encodePNG(target == side ? square : scaledImage(square, target, target));
}

void saveAccountPicture(const Folders& folders, const fs::path& imageFile, const UUID& accountID) {
    const RegularFileContents file = readRegularFile(imageFile, kMaxPictureFileBytes);
    if (file.problem != RegularFileContents::Problem::none)
        throw AccountPictureFileError(regularFileProblemText(file, "64 MB"));
    const auto image = decodeImage(file.bytes);
    const auto png = image ? squarePNGThumbnail(*image) : std::nullopt;
    // Covers undecodable bytes and a picture without pixels; nothing on disk has been touched yet.
    if (!png) throw AccountPictureError();
    const fs::path folder = accountPicturesFolder(folders);
    fs::create_directories(folder);
    const fs::path target = accountPictureFile(folders, accountID);
    // In the target's own folder, so the rename stays within one file system.
    const fs::path partial = folder / (".partial-" + accountID.text());
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno("cannot write account picture", partial);
    writeAndRename(fd, partial, target, *png, "cannot write account picture");
}

void removeAccountPicture(const Folders& folders, const UUID& accountID) noexcept {
    std::error_code error;
    // The error code overload keeps a failed deletion from throwing out of this noexcept function.
    fs::remove(accountPictureFile(folders, accountID), error);
}

}  // namespace nalvo::people
