#pragma once

#include "base/Scheduler.h"
#include "base/SharedTask.h"
#include "base/Task.h"
#include "gmail/HTTPClient.h"
#include "people/PictureFetcher.h"
#include "people/SenderAvatarResult.h"

#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

// What stands beside a sender address: the user's own account picture, a contact's
// photo, a Gravatar picture, the sender's site icon, else initials on a colour.
namespace nalvo::people {

// The Gravatar picture of the address at `size` pixels: the body of a 200 answer
// that is not empty and not above kMaxDecodedPixels; none otherwise. Blocking.
std::optional<std::string> fetchGravatarImage(const gmail::HTTPClient& http, std::string_view serviceBaseURL,
                                              std::string_view email, int size, const PictureFetchRules& rules,
                                              std::stop_token stop = {});

inline constexpr std::string_view kGravatarBaseURL = "https://www.gravatar.com";

class SenderAvatarService {
public:
    // The sources after account pictures. Each may be empty (no picture from it);
    // none of them fails towards the service.
    struct Sources {
        std::function<Task<std::optional<std::string>>(std::string email)> contactThumbnail;
        // Read at every resolution ("nalvo.gravatarPictures", "nalvo.domainIconPictures").
        std::function<bool()> gravatarPictures;
        std::function<bool()> domainIconPictures;
        std::function<Task<std::optional<std::string>>(std::string email, int size)> gravatarImage;
        std::function<Task<std::optional<std::string>>(std::string email)> siteIcon;
    };

    SenderAvatarService(Scheduler& scheduler, Sources sources);
    SenderAvatarService(const SenderAvatarService&) = delete;
    SenderAvatarService& operator=(const SenderAvatarService&) = delete;

    // Never fails. Concurrent requests for one address (trimmed, lower case) share
    // one resolution; results stay until invalidated. Main thread.
    Task<SenderAvatarResult> avatar(std::string email, std::optional<std::string> name, int size);

    // Replaces the account pictures (keys normalised); forgets the cached results
    // of changed addresses and emits signalAvatarsDidChange only when one changed.
    void setAccountPictures(const std::map<std::string, std::string>& pictures);

    // Empties the cache; a resolution still running is not stored when it ends.
    void clearCache();

    // "NalvoSenderAvatarsDidChange".
    sigc::signal<void()> signalAvatarsDidChange;

private:
    Task<SenderAvatarResult> resolve(std::string email, std::optional<std::string> name, int size,
                                     std::string key, std::uint64_t generation);
    void forgetRunning(const std::string& key, std::uint64_t generation);

    Scheduler& scheduler_;
    Sources sources_;
    std::map<std::string, SenderAvatarResult> cache_;
    std::map<std::string, SharedTask<SenderAvatarResult>> inFlight_;
    std::map<std::string, std::string> accountPictures_;
    std::uint64_t generation_ = 0;
};

}  // namespace nalvo::people
