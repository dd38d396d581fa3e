// Fuzzes the vCard reader behind contacts and sender pictures: unfolding, quoted-
// printable values over many lines, parameters, names and embedded photos.
#include "FuzzChecks.h"
#include "people/Contacts.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

using nalvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cards = nalvo::people::parseVCards(text, "fuzz.vcf");
    // Every card ends in a line of its own.
    check(cards.size() <= size / 10, "more cards than END lines fit");
    for (const auto& card : cards) {
        check(!card.identifier.empty(), "a card without an identifier");
        check(g_utf8_validate(card.fullName.data(), static_cast<gssize>(card.fullName.size()), nullptr),
              "a name that is no UTF-8");
        for (const auto& email : card.emailAddresses)
            check(g_utf8_validate(email.value.data(), static_cast<gssize>(email.value.size()), nullptr),
                  "an address that is no UTF-8");
        if (card.thumbnail) check(!card.thumbnail->empty(), "an empty photo");
    }
    return 0;
}
