#pragma once

#include <string>
#include <variant>

namespace nalvo::people {

// What stands in the circle beside a sender: encoded picture bytes, or initials
// on one of the eight colour names.
struct SenderAvatarResult {
    struct Image {
        std::string bytes;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Initials {
        std::string letters;
        std::string colorName;
        friend bool operator==(const Initials&, const Initials&) = default;
    };
    std::variant<Image, Initials> value;

    static SenderAvatarResult image(std::string bytes) { return {Image{std::move(bytes)}}; }
    static SenderAvatarResult initials(std::string letters, std::string colorName) {
        return {Initials{std::move(letters), std::move(colorName)}};
    }
    const Image* asImage() const { return std::get_if<Image>(&value); }
    const Initials* asInitials() const { return std::get_if<Initials>(&value); }

    friend bool operator==(const SenderAvatarResult&, const SenderAvatarResult&) = default;
};

}  // namespace nalvo::people
