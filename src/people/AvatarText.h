#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The text rules of sender pictures: the lookup key of an address, initials,
// the colour of the initials and the Gravatar key.
namespace nalvo::people {

inline constexpr std::array<std::string_view, 8> avatarColorNames = {"blue",   "green", "orange", "purple",
                                                                     "pink",   "red",   "teal",   "indigo"};

// White space and line breaks trimmed from both ends, then lower case.
std::string normalizedAvatarAddress(std::string_view address);

// One or two upper-case characters from the name's first two words, else the
// first character of the address before "@"; "?" when there is nothing.
std::string avatarInitials(std::string_view email, const std::optional<std::string>& name);

// One of avatarColorNames chosen by the 64-bit FNV-1a hash of the normalised address.
std::string avatarColorName(std::string_view email);

// The MD5 digest of the normalised address, 32 lower-case hexadecimal digits.
std::string gravatarHash(std::string_view email);

}  // namespace nalvo::people
