#pragma once

#include "base/Task.h"
#include "gmail/HTTPClient.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nalvo::app {

// Compares dotted version texts part by part as numbers ("1.10" > "1.9"; missing
// parts count as 0). A text after "-" marks a pre-release, lower than the same
// version without it. Negative, zero or positive like strcmp.
int compareVersions(std::string_view a, std::string_view b);

// What a feed offers.
struct UpdateOffer {
    std::string version;
    std::string downloadPage;  // https only

    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

class UpdateFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a feed body: {"version": "1.2.0", "downloadPage": "https://…"}. Throws
// UpdateFeedError for anything else, and for a page that is not https.
UpdateOffer parseUpdateFeed(std::string_view body);

// Check-only updates: reads the feed, compares its version with ours and offers
// the download page. Nothing is downloaded or run. Without a feed address (the
// build configuration's) no check is possible.
class UpdateChecker {
public:
    UpdateChecker(std::shared_ptr<const gmail::HTTPClient> http, std::string feedURL, std::string currentVersion);

    // A feed address is configured and is https (plain http only to loopback).
    bool canCheck() const { return canCheck_; }
    const std::string& feedURL() const { return feedURL_; }

    // The newer version the feed offers, or none when ours is current. Throws
    // UpdateFeedError (no check possible, bad answer) and NetworkError.
    Task<std::optional<UpdateOffer>> check() const;

private:
    std::shared_ptr<const gmail::HTTPClient> http_;
    std::string feedURL_;
    std::string currentVersion_;
    bool canCheck_ = false;
};

}  // namespace nalvo::app
