// Fuzzes the preparation of message HTML for the web view: the insecure-reference
// upgrade, the remote-reference rewriting and the reading wrapper.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/TextUtilities.h"
#include "render/HTMLUtilities.h"
#include "render/URLParts.h"

using namespace nalvo::render;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// Chains the steps, each taking the output of the one before: upgrade, rewrite, wrap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    // Valid UTF-8 is demanded of the results only when the input had it.
    const bool valid = nalvo::model::isValidUTF8(html);

    const std::string upgraded = upgradeInsecureReferences(html, false);
    const std::string lenient = upgradeInsecureReferences(html, true);
    // Without "//" there is no reference to upgrade, so both modes must return the input byte for
    // byte.
    if (html.find("//") == std::string_view::npos) {
        check(upgraded == html);
        check(lenient == html);
    }
    const std::string rewritten = rewriteRemoteReferences(upgraded);
    // The same rule for rewriting: no "http" in any letter case, no change.
    if (!containsIgnoringASCIICase(upgraded, "http")) check(rewritten == upgraded);
    if (valid) {
        check(nalvo::model::isValidUTF8(upgraded));
        check(nalvo::model::isValidUTF8(rewritten));
    }
    const std::string document = wrapReadingHTML(rewritten, ColorScheme::dark, false);
    // Compares lengths after trimming, so the wrapper may drop outer white space.
    check(document.size() >= nalvo::model::trimWhitespace(rewritten).size());
    return 0;
}
