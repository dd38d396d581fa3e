#pragma once

#include "render/RemoteImageFetcher.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

namespace nalvo::render {

// Serves the "nalvo-image" requests of one web view: decodes the proxied URL, answers
// known trackers with the blank pixel, refuses plain http unless allowed, and fetches
// everything else on the worker pool through the shared fetcher. Main thread only.
class RemoteImageSchemeHandler {
public:
    explicit RemoteImageSchemeHandler(std::shared_ptr<RemoteImageFetcher> fetcher);
    ~RemoteImageSchemeHandler();
    RemoteImageSchemeHandler(const RemoteImageSchemeHandler&) = delete;
    RemoteImageSchemeHandler& operator=(const RemoteImageSchemeHandler&) = delete;

    bool allowsInsecureContent = false;
    bool blocksTrackers = false;

    void start(WebKitURISchemeRequest* request);
    // Stops every running request: each ends as cancelled, its fetch is aborted, and a
    // result that still arrives is dropped.
    void stopAll();
    std::size_t activeCount() const { return active_.size(); }

private:
    struct Active {
        WebKitURISchemeRequest* request = nullptr;  // one reference held
        std::stop_source stop;
    };
    struct Life {
        RemoteImageSchemeHandler* handler = nullptr;
    };

    void finish(std::uint64_t id, std::optional<ImageFetchResponse> fetched, std::optional<ImageFetchError::Kind> error,
                bool cancelled);

    std::shared_ptr<RemoteImageFetcher> fetcher_;
    std::shared_ptr<Life> life_;
    std::map<std::uint64_t, Active> active_;
    std::uint64_t nextId_ = 1;
};

}  // namespace nalvo::render
