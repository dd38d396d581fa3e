/*
 * Makes, parses and prints 16-byte identifiers, and hashes them for unordered containers. parse()
 * and text() share one layout, with hyphens at text offsets 8, 13, 18 and 23, so parse() turns
 * what text() wrote back into the same bytes.
 */
#include "base/UUID.h"

#include "base/ASCIIText.h"

#include <random>

namespace nalvo {

namespace {

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
    thread_local std::random_device device;
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t value = device();
        // Splits each 32-bit draw into four bytes, lowest first: 0x11223344 gives 44, 33, 22, 11.
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        // With 36 characters and four hyphens skipped, the last pair starts at 34, so i + 1 stays
        // in range and the 32 digits fill the 16 bytes exactly.
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Counted in bytes, not characters: byte 4 comes after eight digits, hence text offset 8.
        if (i == 4 || i == 6 || i == 8 || i == 10) result.push_back('-');
        result.push_back(digits[bytes_[i] >> 4]);
        result.push_back(digits[bytes_[i] & 0x0F]);
    }
    return result;
}

bool UUID::isNil() const {
    for (auto b : bytes_)
        if (b != 0) return false;
    return true;
}

}  // namespace nalvo

std::size_t std::hash<nalvo::UUID>::operator()(const nalvo::UUID& id) const noexcept {
    // FNV-1a over the bytes: stable and cheap.
    std::size_t h = 1469598103934665603ull;
    for (auto b : id.bytes()) {
        // XOR comes before the multiplication, so the order of the bytes affects the hash.
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}
