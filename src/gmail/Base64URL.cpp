/*
 * Converts between bytes and base64url text with one alphabet and a decode table derived from it
 * at compile time. Encoding takes three bytes to four characters; decoding restores the fill, then
 * collects six bits per character and emits a byte whenever eight are ready. The strict standard
 * form checks its input first and then uses the same decoder.
 */
#include "gmail/Base64URL.h"

#include <array>
#include <cstdint>

namespace nalvo::gmail {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> table{};
    // 0 is the value of "A", so characters outside the alphabet need -1 to be told apart.
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    // The standard alphabet's two characters, which base64url text is turned back into.
    table[static_cast<unsigned char>('+')] = 62;
    table[static_cast<unsigned char>('/')] = 63;
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string encodeBase64URL(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve 8 characters, of which 6 are written.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        out.push_back(kAlphabet[(chunk >> 6) & 63]);
        out.push_back(kAlphabet[chunk & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left gives two characters, two give three. The byte "M" (0x4D) splits into 19
        // and 16, which is "TQ".
        std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        if (rest == 2)
            out.push_back(kAlphabet[(chunk >> 6) & 63]);
    }
    return out;
}

std::optional<std::string> decodeBase64URL(std::string_view text) {
    // Fill to a multiple of 4 as the sender left it out; a remainder of 1 can never
    // be valid base64.
    std::string filled(text);
    // Six characters get two "="; five get three, which the check below refuses. Empty text stays
    // empty and decodes to an empty string.
    if (filled.size() % 4 != 0)
        filled.append(4 - filled.size() % 4, '=');

    std::size_t fill = 0;
    // Counting stops at 3, which is already too many. An "=" further forward stays in the data and
    // fails the table lookup.
    while (fill < filled.size() && fill < 3 && filled[filled.size() - 1 - fill] == '=')
        ++fill;
    if (fill > 2)
        return std::nullopt;

    std::string out;
    out.reserve(filled.size() / 4 * 3);
    const std::size_t dataLength = filled.size() - fill;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const int value = kDecodeTable[static_cast<unsigned char>(filled[i])];
        if (value < 0)
            return std::nullopt;
        // Old bits may run off the top of the unsigned buffer; at most 12 bits are pending here,
        // so nothing needed is lost.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // One leftover character (6 bits) cannot end a group.
    if (dataLength % 4 == 1)
        return std::nullopt;
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // The shared table takes both alphabets, so "-" and "_" must be refused here. The length check
    // means that decodeBase64URL has no fill to add.
    if (text.size() % 4 != 0 || text.find_first_of("-_") != std::string_view::npos)
        return std::nullopt;
    return decodeBase64URL(text);
}

}  // namespace nalvo::gmail
