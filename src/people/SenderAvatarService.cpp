/*
 * Finds the picture or initials for a sender address and remembers the result. avatar answers from
 * the account pictures, then from the cache, then from a resolution already running, and only then
 * starts resolve, which asks the sources in turn. The maps and the generation counter are used
 * without locks, so calls belong on one thread. The counter lets a resolution that outlives
 * clearCache finish without touching the newer state.
 */
#include "people/SenderAvatarService.h"

#include "base/CancelledError.h"
#include "people/AvatarText.h"
#include "people/RGBAImage.h"

#include <set>

namespace nalvo::people {

namespace {

// What one picture source gives; a source that fails counts as no picture, a
// cancellation goes on to the caller.
template <class Ask>
Task<std::optional<std::string>> bytesFrom(Ask ask) {
    try {
        co_return co_await ask();
    } catch (const CancelledError&) {
        // This handler must stand before the general one; otherwise a cancellation would count as
        // no picture and resolve would cache initials for it.
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> fetchGravatarImage(const gmail::HTTPClient& http, std::string_view serviceBaseURL,
                                              std::string_view email, int size, const PictureFetchRules& rules,
                                              std::stop_token stop) {
    // d=404 makes Gravatar answer 404 for an unknown address instead of sending a default picture,
    // so isOK fails and no picture is returned.
    const std::string url =
        std::string(serviceBaseURL) + "/avatar/" + gravatarHash(email) + "?s=" + std::to_string(size) + "&d=404";
    auto answer = fetchPicture(http, url, rules, stop);
    if (!answer.isOK() || answer.body.empty()) return std::nullopt;
    // The views decode what they get: a picture too large to decode is no picture.
    if (const auto dimensions = imageDimensions(answer.body);
        dimensions && static_cast<std::int64_t>(dimensions->first) * dimensions->second > kMaxDecodedPixels)
        return std::nullopt;
    return std::move(answer.body);
}

SenderAvatarService::SenderAvatarService(Scheduler& scheduler, Sources sources)
    : scheduler_(scheduler), sources_(std::move(sources)) {}

Task<SenderAvatarResult> SenderAvatarService::avatar(std::string email, std::optional<std::string> name, int size) {
    const std::string key = normalizedAvatarAddress(email);
    // Looked up before the cache, so a result cached earlier cannot hide an account picture.
    if (const auto picture = accountPictures_.find(key); picture != accountPictures_.end())
        co_return SenderAvatarResult::image(picture->second);
    if (const auto cached = cache_.find(key); cached != cache_.end()) co_return cached->second;
    SharedTask<SenderAvatarResult> shared;
    // The key holds the address alone, so a caller who joins gets the picture at the size the
    // first caller asked for.
    if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
        shared = running->second;
    } else {
        // The resolution may finish before it could be registered (no source waits).
        shared = SharedTask<SenderAvatarResult>(scheduler_, resolve(std::move(email), std::move(name), size, key, generation_));
        // A finished resolve has already called forgetRunning. Entered now, its task would stay in
        // the map and answer again after the cached result was erased.
        if (!shared.isDone()) inFlight_.emplace(key, shared);
    }
    // Awaits the local handle, because the map entry may be erased while the caller waits.
    co_return co_await shared;
}

// The parameters are taken by value because the coroutine outlives the call that starts it, and
// the source lambdas refer to them.
Task<SenderAvatarResult> SenderAvatarService::resolve(std::string email, std::optional<std::string> name, int size,
                                                      std::string key, std::uint64_t generation) {
    std::optional<SenderAvatarResult> result;
    std::optional<std::string> bytes;
    try {
        if (sources_.contactThumbnail) {
            bytes = co_await bytesFrom([&] { return sources_.contactThumbnail(email); });
            if (bytes && !bytes->empty()) result = SenderAvatarResult::image(std::move(*bytes));
        }
        // Asked only when the contact gave nothing. A missing settings function counts as switched
        // off.
        if (!result && sources_.gravatarImage && sources_.gravatarPictures && sources_.gravatarPictures()) {
            bytes = co_await bytesFrom([&] { return sources_.gravatarImage(email, size); });
            if (bytes && !bytes->empty()) result = SenderAvatarResult::image(std::move(*bytes));
        }
        if (!result && sources_.siteIcon && sources_.domainIconPictures && sources_.domainIconPictures()) {
            bytes = co_await bytesFrom([&] { return sources_.siteIcon(email); });
            if (bytes) result = SenderAvatarResult::image(std::move(*bytes));
        }
    } catch (const CancelledError&) {
        // Without this, later requests would join the cancelled task instead of starting a new
        // one.
        forgetRunning(key, generation);
        throw;
    }
    if (!result) result = SenderAvatarResult::initials(avatarInitials(email, name), avatarColorName(email));
    // Initials are stored too, so the sources are not asked again until the entry is erased. A
    // resolution started under generation 3 stores nothing once clearCache has made it 4.
    if (generation == generation_) cache_[key] = *result;
    forgetRunning(key, generation);
    co_return *result;
}

void SenderAvatarService::setAccountPictures(const std::map<std::string, std::string>& pictures) {
    std::map<std::string, std::string> next;
    // Normalised before comparing, so a change in spelling alone is no change. If two addresses
    // give one key, the later in map order wins.
    for (const auto& [email, bytes] : pictures) next[normalizedAvatarAddress(email)] = bytes;
    std::set<std::string> changed;
    for (const auto& [key, bytes] : next)
        if (const auto old = accountPictures_.find(key); old == accountPictures_.end() || old->second != bytes)
            changed.insert(key);
    // The first loop finds new and altered pictures, this one finds removed addresses.
    for (const auto& [key, bytes] : accountPictures_)
        if (!next.contains(key)) changed.insert(key);
    accountPictures_ = std::move(next);
    if (changed.empty()) return;
    for (const auto& key : changed) cache_.erase(key);
    // Emitted last, so a handler that calls avatar sees the new pictures and no stale cache entry.
    signalAvatarsDidChange.emit();
}

void SenderAvatarService::forgetRunning(const std::string& key, std::uint64_t generation) {
    // A newer resolution may run under the key after a clear.
    if (generation == generation_) inFlight_.erase(key);
}

void SenderAvatarService::clearCache() {
    cache_.clear();
    inFlight_.clear();  // running resolutions finish for their callers, unstored
    // Makes the generation checks in resolve and forgetRunning fail for everything started
    // earlier. Account pictures stay, and no signal is emitted.
    ++generation_;
}

}  // namespace nalvo::people
