// Fuzzes the update feed: a body is an offer with an https page or an error, and
// version texts (cut at a NUL) compare consistently both ways.
#include <cstddef>
#include <cstdint>

#include <glib.h>

#include "FuzzChecks.h"
#include "viewrules/app/UpdateCheck.h"

using namespace nalvo::app;
using nalvo::fuzz::check;

namespace {
int sign(int value) { return (value > 0) - (value < 0); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nalvo::fuzz::FuzzText input(data, size);
    try {
        const UpdateOffer offer = parseUpdateFeed(input.whole);
        // A scheme is read in any letter case ("Https://" is https).
        check(offer.downloadPage.size() >= 8 && g_ascii_strncasecmp(offer.downloadPage.c_str(), "https://", 8) == 0,
              "download pages are https");
    } catch (const UpdateFeedError&) {
    }
    check(sign(compareVersions(input.first, input.second)) == -sign(compareVersions(input.second, input.first)),
          "versions compare the same both ways");
    check(compareVersions(input.first, input.first) == 0, "a version equals itself");
    return 0;
}
