#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nalvo {

// A 128-bit identifier. Its text form is always the canonical 8-4-4-4-12 form with
// upper-case hex digits; parsing accepts either letter case and nothing else.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID() = default;  // the nil UUID
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A new random (version 4) UUID.
    static UUID random();
    static std::optional<UUID> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

}  // namespace nalvo

template <>
struct std::hash<nalvo::UUID> {
    std::size_t operator()(const nalvo::UUID& id) const noexcept;
};
