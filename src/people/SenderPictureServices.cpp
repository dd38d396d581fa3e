/*
 * Wires the sender-picture lookup to its sources. The constructor builds the site icon store
 * first, then gives the avatar service callbacks for contact photos, Gravatar images, site icons
 * and the two preference switches. The callbacks run later and read the stored setup then.
 */
#include "people/SenderPictureServices.h"

#include "base/Background.h"
#include "people/Contacts.h"

namespace nalvo::people {

namespace {

// Contacts are read off the main thread.
Task<std::optional<std::string>> contactPhoto(std::filesystem::path folder, std::string email) {
    auto bytes = co_await background([&folder, &email] { return contactThumbnailData(folder, email); });
    co_return bytes;
}

Task<std::optional<std::string>> gravatarPhoto(std::shared_ptr<const gmail::HTTPClient> http, std::string base,
                                               PictureFetchRules rules, std::string email, int size) {
    // The lambda borrows the coroutine's parameters by reference. They are taken by value and so
    // live in the coroutine frame, which stays in place until the awaited work is done.
    auto bytes = co_await background([&](std::stop_token stop) {
        return fetchGravatarImage(*http, base, email, size, rules, stop);
    });
    co_return bytes;
}

}  // namespace

SenderPictureServices::SenderPictureServices(Scheduler& scheduler, Setup setup) : setup_(std::move(setup)) {
    DomainIconStore::Dependencies icons;
    icons.cacheRoot = setup_.folders.caches;
    icons.http = setup_.http;
    icons.scheduler = &scheduler;
    icons.rules = setup_.rules;
    siteIcons_ = std::make_unique<DomainIconStore>(std::move(icons));

    SenderAvatarService::Sources sources;
    sources.contactThumbnail = [folder = contactsFolder(setup_.folders)](std::string email) {
        return contactPhoto(folder, std::move(email));
    };
    // Asked at each call; no preferences object, or a read without a value, counts as off.
    sources.gravatarPictures = [this] {
        return setup_.preferences && setup_.preferences->readBool("nalvo.gravatarPictures").valueOr(false);
    };
    sources.domainIconPictures = [this] {
        return setup_.preferences && setup_.preferences->readBool("nalvo.domainIconPictures").valueOr(false);
    };
    // Callbacks that capture this need the object to stay at its address while the avatar service
    // can call them.
    sources.gravatarImage = [this](std::string email, int size) {
        return gravatarPhoto(setup_.http, setup_.gravatarBaseURL, setup_.rules, std::move(email), size);
    };
    sources.siteIcon = [this](std::string email) { return siteIcons_->icon(std::move(email)); };
    avatars_ = std::make_unique<SenderAvatarService>(scheduler, std::move(sources));
}

}  // namespace nalvo::people
