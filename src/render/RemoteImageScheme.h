#pragma once

#include "render/RemoteImageFetcher.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nalvo::render {

// What the image scheme hands to the page for one request.
struct ImageSchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* header(std::string_view name) const;
};

// Why a scheme request ends without an answer; the page shows a missing image.
enum class ImageSchemeFailure {
    unsupportedURL,
    badServerResponse,
    dataLengthExceedsMaximum,
    network,
    cancelled,
};

// The first step of a scheme request, decided without the network.
struct ImageSchemeRefusal {
    ImageSchemeFailure failure = ImageSchemeFailure::unsupportedURL;
};
struct ImageSchemeAnswerNow {
    ImageSchemeResponse response;
    std::string trackerService;
};
struct ImageSchemeFetch {
    std::string remoteURL;
};
using ImageSchemeDecision = std::variant<ImageSchemeRefusal, ImageSchemeAnswerNow, ImageSchemeFetch>;

// Decodes the proxied URL; refuses anything but http(s) with a host, and http unless
// insecure content is allowed; answers a known tracker with the blank pixel when
// tracker blocking is on.
ImageSchemeDecision decideImageSchemeRequest(std::string_view requestURL, bool allowsInsecureContent,
                                             bool blocksTrackers);

// Whether the page asked for an image: its Accept header names an image type. Style
// sheets, fonts, frames and media that reach the scheme are refused.
bool acceptsImage(const char* acceptHeader);

// The 42-byte transparent GIF with status 200, "image/gif" and its length.
ImageSchemeResponse blankPixelResponse();

// The remote answer passed on: its status unchanged (error statuses too), its body,
// Content-Length, "Access-Control-Allow-Origin: *" and its Content-Type when it had one.
ImageSchemeResponse responseForFetchedImage(const ImageFetchResponse& fetched);

// The failure a fetch error ends the scheme request with.
ImageSchemeFailure failureForFetchError(const ImageFetchError& error);

}  // namespace nalvo::render
