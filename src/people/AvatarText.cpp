/*
 * Derives what a sender picture needs from an address and an optional name: initials, a colour and
 * a lookup digest. The colour and the digest both start from the normalised address, so case and
 * outer white space don't change them. Initials work on UTF-16 text through ICU, and use the
 * address only when the name has no words.
 */
#include "people/AvatarText.h"

#include "model/TextUtilities.h"

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace nalvo::people {

namespace {

// The first user-perceived character of the text; empty for empty text.
icu::UnicodeString firstCharacter(const icu::UnicodeString& text) {
    if (text.isEmpty()) return {};
    // Making a character iterator costs far more than using one: one per thread.
    thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    // Without an iterator the first code point has to do; a base letter then loses a combining
    // accent that follows it.
    if (!characters) return icu::UnicodeString(text, 0, text.moveIndex32(0, 1));
    characters->setText(text);
    // The boundary after the first character: 2 for "e" followed by a combining acute accent.
    const int32_t end = characters->following(0);
    return icu::UnicodeString(text, 0, end == icu::BreakIterator::DONE ? text.length() : end);
}

std::string upperUTF8(icu::UnicodeString text) {
    std::string out;
    // Root locale, so a Turkish user still gets "I" from "i". The result can be longer than the
    // input: "ß" becomes "SS".
    text.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::vector<icu::UnicodeString> words(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> found;
    // -1 means outside a word. In "Ann  Lee" the first word is added at index 3, start becomes 5,
    // and the rest is added after the loop.
    int32_t start = -1;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const bool space = u_isUWhiteSpace(text.char32At(i));
        if (space && start >= 0) {
            found.emplace_back(text, start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    if (start >= 0) found.emplace_back(text, start);
    return found;
}

}  // namespace

std::string normalizedAvatarAddress(std::string_view address) {
    return model::lowercased(model::trimWhitespace(address));
}

std::string avatarInitials(std::string_view email, const std::optional<std::string>& name) {
    if (name && !name->empty()) {
        const auto found = words(icu::UnicodeString::fromUTF8(*name));
        if (found.size() >= 2) return upperUTF8(firstCharacter(found[0]) + firstCharacter(found[1]));
        if (found.size() == 1) return upperUTF8(firstCharacter(found[0]));
    }
    std::string_view local = email;
    std::size_t start = 0;
    while (start < email.size() && email[start] == '@') ++start;  // empty pieces are dropped
    if (start < email.size()) {
        const std::size_t end = email.find('@', start);
        local = email.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    const icu::UnicodeString first = firstCharacter(icu::UnicodeString::fromUTF8(local));
    return first.isEmpty() ? "?" : upperUTF8(first);
}

std::string avatarColorName(std::string_view email) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : normalizedAvatarAddress(email)) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    // Mixes the upper half of the hash into the lower; the last three bits then give an index from
    // 0 to 7, so 5 is "red". The mask relies on the table having eight names, and reordering them
    // recolours addresses.
    const std::uint32_t folded = static_cast<std::uint32_t>(hash) ^ static_cast<std::uint32_t>(hash >> 32);
    return std::string(avatarColorNames[folded & 7]);
}

std::string gravatarHash(std::string_view email) {
    const std::string key = normalizedAvatarAddress(email);
    // GLib allocates the digest, so it is copied and then released with g_free.
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(key.data()), key.size());
    std::string text(digest);
    g_free(digest);
    return text;
}

}  // namespace nalvo::people
