#pragma once

#include "people/SenderAvatarResult.h"

#include <optional>
#include <string>
#include <variant>

// What a sender's circle draws and when it asks the picture service again.
namespace nalvo::people {

// The identity of an avatar's load: a new address, the picture setting or a
// change announced by the service starts a new load; a new name or size does not.
struct AvatarTaskID {
    std::string email;
    bool showsPictures = true;
    int revision = 0;
    bool operator==(const AvatarTaskID&) const = default;
};

// The service is asked for twice the diameter in pixels.
int avatarRequestPixels(double size);

// A first load clears the circle to the neutral disc; a reload after a change
// keeps the present picture until the new answer arrives.
inline bool clearsBeforeLoad(const AvatarTaskID& id) { return id.revision == 0; }

struct NeutralDisc {
    bool operator==(const NeutralDisc&) const = default;
};
struct AvatarInitials {
    std::string letters;
    std::string colorName;
    bool operator==(const AvatarInitials&) const = default;
};
struct AvatarPicture {
    std::string bytes;
    // Shown when the bytes are no picture after all.
    AvatarInitials fallback;
    bool operator==(const AvatarPicture&) const = default;
};
using AvatarDrawing = std::variant<NeutralDisc, AvatarInitials, AvatarPicture>;

// Pictures off: the address's own initials; no answer yet: the neutral disc;
// otherwise the answer, a picture falling back to the address's own initials,
// initials on the answer's colour (with the letters of the name when one is known).
AvatarDrawing avatarDrawing(bool showsPictures, const std::optional<SenderAvatarResult>& answer,
                            const std::string& email, const std::optional<std::string>& displayName);

}  // namespace nalvo::people
