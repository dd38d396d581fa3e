#include "viewrules/people/SenderAvatarRules.h"

#include "people/AvatarText.h"

namespace nalvo::people {

int avatarRequestPixels(double size) { return static_cast<int>(size * 2); }

AvatarDrawing avatarDrawing(bool showsPictures, const std::optional<SenderAvatarResult>& answer,
                            const std::string& email, const std::optional<std::string>& displayName) {
    AvatarInitials own{avatarInitials(email, displayName), avatarColorName(email)};
    if (!showsPictures) return own;
    if (!answer) return NeutralDisc{};
    if (const auto* image = answer->asImage()) return AvatarPicture{image->bytes, std::move(own)};
    const auto* initials = answer->asInitials();
    // The service keeps one answer per address, made with whatever name the first
    // asker had; a name this view knows gives the letters.
    if (displayName && !displayName->empty()) return AvatarInitials{std::move(own.letters), initials->colorName};
    return AvatarInitials{initials->letters, initials->colorName};
}

}  // namespace nalvo::people
