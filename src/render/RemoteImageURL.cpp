/*
 * Wraps a remote image URL in a private-scheme URL and takes it back out. proxiedURL encodes each
 * byte outside the unreserved set, so an "&" or "=" of the remote URL cannot split the outer
 * query. remoteURL reverses this and checks the decoded text again, since a proxied URL may hold
 * anything.
 */
#include "render/RemoteImageURL.h"

#include "base/ASCIIText.h"
#include "model/TextUtilities.h"
#include "render/URLParts.h"

namespace nalvo::render {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> proxiedURL(std::string_view remote) {
    if (!model::isValidUTF8(remote)) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "nalvo-image://image?u=";
    // Three characters per byte is the worst case, so the loop does not reallocate.
    out.reserve(out.size() + remote.size() * 3);
    for (char ch : remote) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: "&" is 0x26 and becomes "%26". The unsigned type keeps bytes above
            // 0x7F from giving a negative index.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> remoteURL(std::string_view proxied) {
    auto parts = URLParts::split(proxied);
    if (!parts || parts->lowercaseScheme() != remoteImageScheme || !parts->query || parts->query->empty()) {
        return std::nullopt;
    }
    std::string_view query = *parts->query;
    while (true) {
        const std::size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        const std::size_t equals = item.find('=');
        // The first item named "u" decides; if its value is unusable, later ones are not tried.
        if (percentDecodeLenient(item.substr(0, equals)) == "u") {
            if (equals == std::string_view::npos) {
                return std::nullopt;
            }
            std::string value = percentDecodeLenient(item.substr(equals + 1));
            auto remote = URLParts::split(value);
            if (!remote || !remote->isHTTPOrHTTPS() || remote->host.empty()) {
                return std::nullopt;
            }
            return value;
        }
        if (amp == std::string_view::npos) {
            return std::nullopt;
        }
        query.remove_prefix(amp + 1);
    }
}

}  // namespace nalvo::render
