/*
 * Asks a feed for the latest version and offers it only when it is newer than the running one.
 * check() fetches through background(), parseUpdateFeed() validates the body, and
 * compareVersions() decides. An empty result means nothing newer, while a feed that cannot be used
 * raises UpdateFeedError.
 */
#include "viewrules/app/UpdateCheck.h"

#include "base/Background.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace nalvo::app {

namespace {

struct ParsedVersion {
    std::vector<unsigned long long> parts;
    bool preRelease = false;
};

// "v1.4-rc2" gives the parts 1 and 4 with preRelease set; of the text after the dash only its
// presence is kept.
ParsedVersion parseVersion(std::string_view text) {
    ParsedVersion version;
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.preRelease = true;
        text = text.substr(0, dash);
    }
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        unsigned long long value = 0;
        for (const char c : part) {
            // "3b" counts as 3 and an empty part as 0.
            if (!g_ascii_isdigit(c)) break;
            // value is at most 1,000,000,000 before this step, so it ends no higher than
            // 10,000,000,009 and fits 64 bits.
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 1'000'000'000ULL) break;  // nonsense; stop growing
        }
        version.parts.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return version;
}

enum class AddressKind { https, loopbackHTTP, other };

AddressKind addressKind(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return AddressKind::other;
    // Copied into strings because the pointers belong to the GUri released below.
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if (host.empty()) return AddressKind::other;
    if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0) return AddressKind::https;
    // GLib gives an IPv6 host without brackets, hence "::1".
    if (g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && (host == "127.0.0.1" || host == "::1" || host == "localhost"))
        return AddressKind::loopbackHTTP;
    return AddressKind::other;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const auto left = parseVersion(a);
    const auto right = parseVersion(b);
    const auto count = std::max(left.parts.size(), right.parts.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A part that one side lacks counts as 0, so "1.2" equals "1.2.0".
        const auto l = i < left.parts.size() ? left.parts[i] : 0;
        const auto r = i < right.parts.size() ? right.parts[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    // With equal numbers the pre-release is older: 2.0-rc1 comes before 2.0.
    if (left.preRelease != right.preRelease) return left.preRelease ? -1 : 1;
    return 0;
}

UpdateOffer parseUpdateFeed(std::string_view body) {
    // The false turns parse exceptions off; bad text yields a discarded value, reported below as
    // UpdateFeedError.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw UpdateFeedError("The update feed is not a JSON object.");
    const auto text = [&](const char* key) -> std::string {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string() || found->get<std::string>().empty())
            throw UpdateFeedError(std::string("The update feed has no \"") + key + "\".");
        return found->get<std::string>();
    };
    // Braces evaluate left to right, so a feed lacking both fields is reported for its version.
    UpdateOffer offer{text("version"), text("downloadPage")};
    // The page is opened in the browser: only a web page, never another scheme.
    if (addressKind(offer.downloadPage) != AddressKind::https)
        throw UpdateFeedError("The update feed's download page is not an https address.");
    return offer;
}

UpdateChecker::UpdateChecker(std::shared_ptr<const gmail::HTTPClient> http, std::string feedURL,
                             std::string currentVersion)
    : http_(std::move(http)), feedURL_(std::move(feedURL)), currentVersion_(std::move(currentVersion)) {
    // Reads the members, as the parameters have been moved from. A loopback http feed is accepted
    // here, unlike for the download page.
    canCheck_ = http_ && !feedURL_.empty() && addressKind(feedURL_) != AddressKind::other;
}

Task<std::optional<UpdateOffer>> UpdateChecker::check() const {
    if (!canCheck_) throw UpdateFeedError("Update checks are not available in this build.");
    // Built field by field: GCC 12 mishandles braced temporaries in coroutine frames.
    gmail::HTTPRequest request;
    request.method = "GET";
    request.url = feedURL_;
    request.headers.emplace_back("Accept", "application/json");
    request.timeout = std::chrono::seconds(30);
    const auto response =
        co_await background([this, &request](std::stop_token stop) { return http_->perform(request, stop); });
    if (response.status != 200)
        throw UpdateFeedError("The update feed answered " + std::to_string(response.status) + ".");
    // Checked before parsing; exactly 65,536 bytes still pass.
    if (response.body.size() > 64 * 1024) throw UpdateFeedError("The update feed is too large.");
    auto offer = parseUpdateFeed(response.body);
    // An equal or older feed version offers nothing, so there is no downgrade.
    if (compareVersions(offer.version, currentVersion_) <= 0) co_return std::nullopt;
    co_return offer;
}

}  // namespace nalvo::app
