/*
 * Settles a proxied image request before any network use, then turns the outcome of a fetch into
 * what the page receives. decideImageSchemeRequest unwraps the remote URL and yields a refusal, a
 * ready blank pixel or a URL to fetch. For a fetch, responseForFetchedImage shapes the answer and
 * failureForFetchError maps a thrown error. The functions keep no state of their own.
 */
#include "render/RemoteImageScheme.h"

#include "base/ASCIIText.h"
#include "render/RemoteImageURL.h"
#include "render/TrackerBlocking.h"
#include "render/URLParts.h"

namespace nalvo::render {

// The first match in list order wins. The pointer refers into `headers`, so it lasts only until
// that vector changes or the response goes away.
const std::string* ImageSchemeResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (asciiLower(key) == asciiLower(name)) return &value;
    }
    return nullptr;
}

ImageSchemeDecision decideImageSchemeRequest(std::string_view requestURL, bool allowsInsecureContent,
                                             bool blocksTrackers) {
    auto remote = remoteURL(requestURL);
    if (!remote) return ImageSchemeRefusal{};
    auto parts = URLParts::split(*remote);
    if (!parts) return ImageSchemeRefusal{};
    // remoteURL lets through http and https alone, so whatever is not https here is plain http.
    if (parts->lowercaseScheme() != "https" && !allowsInsecureContent) return ImageSchemeRefusal{};
    if (blocksTrackers) {
        // Checked after the scheme, so a plain-http tracker without permission is refused and gets
        // no pixel.
        if (auto service = knownTrackerService(*remote)) return ImageSchemeAnswerNow{blankPixelResponse(), *service};
    }
    return ImageSchemeFetch{*remote};
}

bool acceptsImage(const char* acceptHeader) {
    return acceptHeader && containsIgnoringASCIICase(acceptHeader, "image/");
}

ImageSchemeResponse blankPixelResponse() {
    const std::string& pixel = blankPixelBytes();
    return ImageSchemeResponse{
        200, {{"Content-Type", "image/gif"}, {"Content-Length", std::to_string(pixel.size())}}, pixel};
}

ImageSchemeResponse responseForFetchedImage(const ImageFetchResponse& fetched) {
    ImageSchemeResponse response;
    response.status = static_cast<int>(fetched.status);
    response.headers = {{"Content-Length", std::to_string(fetched.body.size())}, {"Access-Control-Allow-Origin", "*"}};
    if (fetched.contentType) response.headers.emplace_back("Content-Type", *fetched.contentType);
    response.body = fetched.body;
    return response;
}

ImageSchemeFailure failureForFetchError(const ImageFetchError& error) {
    switch (error.kind()) {
    case ImageFetchError::Kind::unsupportedURL:
    case ImageFetchError::Kind::refusedAddress:
        return ImageSchemeFailure::unsupportedURL;
    case ImageFetchError::Kind::dataLengthExceedsMaximum:
        return ImageSchemeFailure::dataLengthExceedsMaximum;
    case ImageFetchError::Kind::badServerResponse:
    case ImageFetchError::Kind::tooManyRedirects:
        return ImageSchemeFailure::badServerResponse;
    case ImageFetchError::Kind::timedOut:
    case ImageFetchError::Kind::network:
        return ImageSchemeFailure::network;
    }
    return ImageSchemeFailure::network;
}

}  // namespace nalvo::render
