#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::render {

// The transparent 1x1 GIF that stands in for a blocked image.
inline constexpr std::string_view blankPixelBase64 = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
inline constexpr std::string_view blankPixelDataURI =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
// The 42 decoded bytes of the pixel.
const std::string& blankPixelBytes();

struct TrackerBlockResult {
    std::string html;
    // One service or host name per neutralised image, in document order.
    std::vector<std::string> blocked;
};

// The service behind a known open-tracking URL, or none.
std::optional<std::string> knownTrackerService(std::string_view url);

// Whether one image tag (from "<" to ">") describes a hidden or pixel-sized image.
bool isInvisibleImage(std::string_view tag);

// Replaces the source of every tracking image by the blank pixel and marks the tag.
// HTML without such an image comes back byte for byte.
TrackerBlockResult blockTrackingImages(std::string_view html);

// The URL without campaign and click-tracking query items; byte for byte the same
// URL when there is nothing to remove.
std::string removeTrackingParameters(std::string_view url);

}  // namespace nalvo::render
