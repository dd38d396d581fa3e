#pragma once

#include "base/Scheduler.h"
#include "base/SharedTask.h"
#include "base/Task.h"
#include "gmail/HTTPClient.h"
#include "people/PictureFetcher.h"
#include "people/RGBAImage.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The icon of a sender's web site as a sender picture: found on the site, made
// into a 128-pixel tile, kept in memory and in the cache folder; misses too.
namespace nalvo::people {

// The registrable domain of an address ("mail.example.co.uk" -> "example.co.uk"),
// only when it is a valid host name: labels of 1 to 63 letters, digits and
// hyphens (after IDNA), at most 253 characters, not an IP address.
std::optional<std::string> iconDomain(std::string_view email);

// The large public free-mail providers; never looked up.
bool isFreeMailDomain(std::string_view domain);

// Icon links of a page, absolute: touch icons first, then plain icons, each in
// page order; mask icons, "data:" and non-https links are left out.
std::vector<std::string> parseIconLinks(std::string_view html, std::string_view baseURL,
                                        const PictureFetchRules& rules = {});

class DomainIconStore {
public:
    static constexpr std::string_view folderName = "DomainIcons-9";
    static constexpr std::chrono::seconds missLifetime{604'800};

    struct Dependencies {
        std::filesystem::path cacheRoot;  // the "Nalvo" folder of the caches
        std::shared_ptr<const gmail::HTTPClient> http;
        Scheduler* scheduler = nullptr;  // its clock dates the miss markers
        PictureFetchRules rules;
        // The address of a path on a host; by default "https://" + host + path.
        std::function<std::string(std::string_view host, std::string_view path)> siteAddress;
    };

    // Deletes the cache folders of earlier layouts (failures ignored).
    explicit DomainIconStore(Dependencies dependencies);
    DomainIconStore(const DomainIconStore&) = delete;
    DomainIconStore& operator=(const DomainIconStore&) = delete;

    // PNG bytes of the sender's site icon, or none. Never fails. Concurrent requests
    // for one domain share one search. Main thread.
    Task<std::optional<std::string>> icon(std::string email);

    // Forgets every icon and miss, in memory and on disk; a search still running
    // stores nothing when it ends.
    void clearCache();

    std::filesystem::path cacheFolder() const { return cacheRoot_ / std::string(folderName); }

private:
    struct Answer {
        std::optional<std::string> bytes;
        bool definite = true;  // false: a network failure left the question open
    };
    Task<std::optional<std::string>> search(std::string domain, std::uint64_t generation);
    Answer load(const std::string& domain, std::uint64_t generation, std::stop_token stop) const;
    std::optional<RGBAImage> fetchSiteIcon(const std::string& domain, bool& definite, std::stop_token stop) const;
    std::optional<RGBAImage> fetchIconImage(const std::string& url, int minimumWidth, bool& definite,
                                            std::stop_token stop) const;

    std::filesystem::path cacheRoot_;
    std::shared_ptr<const gmail::HTTPClient> http_;
    Scheduler* scheduler_;
    PictureFetchRules rules_;
    std::function<std::string(std::string_view, std::string_view)> siteAddress_;
    std::map<std::string, std::optional<std::string>> memory_;
    std::map<std::string, SharedTask<std::optional<std::string>>> inFlight_;
    std::atomic<std::uint64_t> generation_ = 0;  // read by searches on worker threads
};

}  // namespace nalvo::people
