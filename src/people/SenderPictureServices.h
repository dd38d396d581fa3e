#pragma once

#include "base/Folders.h"
#include "base/PreferencesFile.h"
#include "base/Scheduler.h"
#include "gmail/HTTPClient.h"
#include "people/DomainIconStore.h"
#include "people/PictureFetcher.h"
#include "people/SenderAvatarService.h"

#include <memory>
#include <string>

namespace nalvo::people {

// The program's one sender-picture service with its sources: the contacts folder,
// the Gravatar service and the site icon store, the two network sources switched
// by "nalvo.gravatarPictures" and "nalvo.domainIconPictures" as stored at each
// lookup. Main thread; lives until the process ends.
class SenderPictureServices {
public:
    struct Setup {
        Folders folders;
        std::shared_ptr<const gmail::HTTPClient> http;
        std::shared_ptr<const PreferencesFile> preferences;
        std::string gravatarBaseURL = std::string(kGravatarBaseURL);
        PictureFetchRules rules;
    };

    SenderPictureServices(Scheduler& scheduler, Setup setup);

    SenderAvatarService& avatars() { return *avatars_; }
    DomainIconStore& siteIcons() { return *siteIcons_; }

private:
    Setup setup_;
    std::unique_ptr<DomainIconStore> siteIcons_;
    std::unique_ptr<SenderAvatarService> avatars_;
};

}  // namespace nalvo::people
