#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::render {

// The page-to-program channels of a message body page.
inline constexpr std::string_view bodyHeightHandlerName = "nalvoBodyHeight";
inline constexpr std::string_view quoteToggleHandlerName = "nalvoQuoteToggle";
inline constexpr std::string_view forceHeightReportScript = "window.nalvoReportHeight && window.nalvoReportHeight()";

inline constexpr double bodyHeightAllowance = 8;
inline constexpr double smallestBodyHeight = 40;
inline constexpr double largestBodyHeight = 30000;

inline constexpr std::string_view showTrimmedContentTitle = "Show trimmed content";
inline constexpr std::string_view hideTrimmedContentTitle = "Hide trimmed content";

// The identifier of the compiled content filter shared by every message web view.
inline constexpr std::string_view contentFilterIdentifier = "nalvo.blockInsecureContent";

// The height the body view should take after the page reported `reported` CSS pixels
// at page zoom `zoom`, or none when the current height is close enough: the content
// plus 8, between 40 and 30000, applied when the content no longer fits or the view is
// more than half a pixel taller than needed.
std::optional<double> nextBodyHeight(double currentHeight, double reported, double zoom);

// What a clicked link in a message leads to.
enum class LinkAction { openInBrowser, compose, ignore };
struct LinkDecision {
    LinkAction action = LinkAction::ignore;
    std::string url;  // for openInBrowser without tracking parameters when blocking trackers
};
// Only http and https open in the browser and mailto in compose; every other scheme,
// and anchors inside the page itself, do nothing.
LinkDecision decideLinkClick(std::string_view url, bool blocksTrackers);

// The user script that measures the document and posts its height.
const std::string& heightReporterScript();
// The user script that folds the last quote of a message behind a toggle.
const std::string& quoteFoldingScript();
// The content filter rules (WebKit's JSON format): every http, https, ws, wss, ftp and
// file load is blocked; remote images arrive only through the image scheme.
const std::string& contentFilterRules();

}  // namespace nalvo::render
