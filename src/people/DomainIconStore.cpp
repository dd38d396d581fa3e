/*
 * Finds a sender's picture on the web site of the address's domain. icon() reduces the address to
 * a domain and answers from memory_, joins the running search or starts search(), which sends
 * load() to a background thread. load() tries the cache folder, then the site, and writes a PNG or
 * a miss marker; search() then records the answer in memory_. The two maps have no lock and stay
 * out of load(). clearCache() raises generation_, which a search compares with its own number
 * before storing anything.
 */
#include "people/DomainIconStore.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "base/FileBytes.h"
#include "base/Log.h"
#include "model/TextUtilities.h"
#include "people/IconTile.h"
#include "render/Regex.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace nalvo::people {

namespace {

constexpr std::array<std::string_view, 10> genericSecondLevelLabels = {"com", "co",  "org", "net", "gov",
                                                                       "edu", "ac",  "gen", "web", "biz"};

// Compared whole with the result of iconDomain, so entries must be in lower case and already
// reduced: "mail.yahoo.fr" arrives as "yahoo.fr".
constexpr std::array<std::string_view, 34> freeMailDomains = {
    "gmail.com",   "googlemail.com", "yahoo.com",      "yahoo.co.uk", "yahoo.co.jp", "yahoo.fr",  "yahoo.de",
    "ymail.com",   "rocketmail.com", "hotmail.com",    "hotmail.co.uk", "hotmail.fr", "hotmail.de", "outlook.com",
    "live.com",    "msn.com",        "aol.com",        "icloud.com",  "me.com",      "mac.com",   "mail.com",
    "gmx.com",     "gmx.de",         "gmx.net",        "web.de",      "yandex.ru",   "yandex.com", "mail.ru",
    "proton.me",   "protonmail.com", "zoho.com",       "qq.com",      "163.com",     "126.com"};

constexpr std::size_t kPageBytesExamined = 200'000;

// Empty labels are dropped, so "a..b." gives "a" and "b", and isValidHostName can call front() and
// back() on each label.
std::vector<std::string> splitLabels(std::string_view text) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!label.empty()) labels.emplace_back(label);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels;
}

// Expects lower case; a capital letter makes the host invalid. The accepted name becomes a file
// name in load() and part of a URL in fetchSiteIcon(), so a character such as "/" must not pass.
bool isValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 253 || g_hostname_is_ip_address(host.c_str())) return false;
    const auto labels = splitLabels(host);
    for (const auto& label : labels) {
        if (label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    // A top-level label is never all digits: "1.2.3.4" is no host name.
    return !labels.empty() && labels.back().find_first_not_of("0123456789") != std::string::npos;
}

std::optional<std::string> readFile(const fs::path& file) {
    // With O_NOFOLLOW a symbolic link in the file's place fails to open, and load() goes on as if
    // nothing were cached.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto bytes = readToEnd(fd);
    close(fd);
    return bytes;
}

// Written to a temporary name, then renamed; mode 0600. False on failure.
bool writeFileAtomically(const fs::path& file, std::string_view bytes) {
    const fs::path partial = file.parent_path() / (".partial-" + file.filename().string());
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    try {
        writeAndRename(fd, partial, file, bytes, "cannot write site icon");
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void makePrivateFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // Set on every call, since create_directories leaves the mode of an existing folder as it is.
    chmod(folder.c_str(), 0700);
}

std::string decodePage(std::string body) {
    if (body.size() > kPageBytesExamined) body.resize(kPageBytesExamined);
    if (g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) return body;
    // ISO Latin 1: every byte is a character.
    gchar* converted = g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8", "ISO-8859-1", nullptr,
                                 nullptr, nullptr);
    if (!converted) return {};
    std::string text(converted);
    g_free(converted);
    return text;
}

}  // namespace

std::optional<std::string> iconDomain(std::string_view email) {
    const std::size_t at = email.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view host = email.substr(at + 1);
    while (!host.empty() && (host.front() == '>' || host.front() == ' ')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '>' || host.back() == ' ')) host.remove_suffix(1);
    const std::string lower = model::lowercased(host);
    auto labels = splitLabels(lower);
    if (labels.size() < 2) return std::nullopt;
    std::size_t keep = 2;
    // "mail.example.co.uk" has four labels; "uk" has two letters and "co" is in the list, so the
    // last three are kept: "example.co.uk". For "mail.example.com" the last two are kept. The size
    // test keeps labels.size() - keep from going below zero.
    if (labels.size() > 2 && labels.back().size() == 2 &&
        std::find(genericSecondLevelLabels.begin(), genericSecondLevelLabels.end(), labels[labels.size() - 2]) !=
            genericSecondLevelLabels.end())
        keep = 3;
    std::string domain;
    for (std::size_t i = labels.size() - keep; i < labels.size(); ++i) domain += (domain.empty() ? "" : ".") + labels[i];
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr)) return std::nullopt;
    gchar* ascii = g_hostname_to_ascii(domain.c_str());
    if (!ascii) return std::nullopt;
    std::string result = model::lowercased(ascii);
    g_free(ascii);
    if (!isValidHostName(result)) return std::nullopt;
    return result;
}

bool isFreeMailDomain(std::string_view domain) {
    return std::find(freeMailDomains.begin(), freeMailDomains.end(), domain) != freeMailDomains.end();
}

std::vector<std::string> parseIconLinks(std::string_view html, std::string_view baseURL, const PictureFetchRules& rules) {
    static const auto linkTag = render::Regex::compile(R"(<link\b[^>]*>)", true);
    static const auto href = render::Regex::compile(R"(href\s*=\s*["'][^"']+["'])");
    std::vector<std::string> touch, plain;
    if (!linkTag || !href) return {};
    for (const auto& match : linkTag->allMatches(html)) {
        const std::string_view tag = match.text();
        const std::string lower = model::lowercased(tag);
        if (lower.find("icon") == std::string::npos) continue;
        const auto attribute = href->firstMatch(tag);
        if (!attribute) continue;
        std::string_view value = attribute->text();
        // The match still holds the attribute name: href = "/a.png?v=1" is cut after its first "="
        // and then loses spaces and quotes, leaving /a.png?v=1.
        value.remove_prefix(value.find('=') + 1);
        while (!value.empty() && (value.front() == '"' || value.front() == '\'' || value.front() == ' '))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '"' || value.back() == '\'' || value.back() == ' '))
            value.remove_suffix(1);
        if (value.starts_with("data:")) continue;
        const std::string absolute = resolveURL(baseURL, value);
        if (absolute.empty()) continue;
        const bool https = absolute.starts_with("https://");
        if (!https && !(rules.allowLoopback && isAllowedPictureURL(absolute, rules))) continue;
        // The touch test comes first, so a tag naming both kinds counts as a touch icon. A mask
        // icon got this far because its name also contains "icon".
        if (lower.find("apple-touch-icon") != std::string::npos) touch.push_back(absolute);
        else if (lower.find("mask-icon") == std::string::npos) plain.push_back(absolute);
    }
    touch.insert(touch.end(), plain.begin(), plain.end());
    return touch;
}

DomainIconStore::DomainIconStore(Dependencies dependencies)
    : cacheRoot_(std::move(dependencies.cacheRoot)),
      http_(std::move(dependencies.http)),
      scheduler_(dependencies.scheduler),
      rules_(dependencies.rules),
      siteAddress_(std::move(dependencies.siteAddress)) {
    if (!siteAddress_)
        siteAddress_ = [](std::string_view host, std::string_view path) {
            return "https://" + std::string(host) + std::string(path);
        };
    // When folderName changes, the name it replaces belongs in this list. The current name must
    // stay out, or each new store would delete its own cache.
    for (const char* old : {"DomainIcons", "DomainIcons-2", "DomainIcons-3", "DomainIcons-4", "DomainIcons-5",
                            "DomainIcons-6", "DomainIcons-7", "DomainIcons-8"}) {
        std::error_code error;
        fs::remove_all(cacheRoot_ / old, error);
    }
}

Task<std::optional<std::string>> DomainIconStore::icon(std::string email) {
    const auto domain = iconDomain(email);
    if (!domain || isFreeMailDomain(*domain)) co_return std::nullopt;
    // A known miss is an entry holding no bytes, so finding the entry is what counts, not its
    // value.
    if (const auto known = memory_.find(*domain); known != memory_.end()) co_return known->second;
    SharedTask<std::optional<std::string>> shared;
    if (const auto running = inFlight_.find(*domain); running != inFlight_.end()) {
        shared = running->second;
    } else {
        shared = SharedTask<std::optional<std::string>>(*scheduler_, search(*domain, generation_));
        // A search that is already done ran its erase before this line. Adding it now would leave
        // a finished task in the map, and after a network failure later requests would join it
        // instead of asking again.
        if (!shared.isDone()) inFlight_.emplace(*domain, shared);
    }
    co_return co_await shared;
}

void DomainIconStore::clearCache() {
    memory_.clear();
    inFlight_.clear();  // running searches finish for their callers, unstored
    // Raised before the folder is deleted, so that a load() reaching its check from here on does
    // not write to the emptied folder.
    ++generation_;
    std::error_code error;
    fs::remove_all(cacheFolder(), error);
}

Task<std::optional<std::string>> DomainIconStore::search(std::string domain, std::uint64_t generation) {
    Answer answer;
    try {
        // The lambda borrows domain from this coroutine's frame, which lives on while the result
        // is awaited; the store itself must outlive the work too.
        answer = co_await background(
            [this, &domain, generation](std::stop_token stop) { return load(domain, generation, stop); });
    } catch (const CancelledError&) {
        // After clearCache() the entry for this domain may belong to a newer search, which an
        // older one must not remove. Nothing goes into memory_, so the next request can search
        // again.
        if (generation == generation_) inFlight_.erase(domain);
        throw;
    } catch (const std::exception& error) {
        log::error("people", std::string("site icon search failed: ") + error.what());
        answer = {std::nullopt, false};
    }
    if (generation == generation_) {
        inFlight_.erase(domain);
        // After a network failure the next request asks again.
        if (answer.definite || answer.bytes) memory_[domain] = answer.bytes;
    }
    co_return answer.bytes;
}

DomainIconStore::Answer DomainIconStore::load(const std::string& domain, std::uint64_t generation,
                                              std::stop_token stop) const {
    const fs::path folder = cacheFolder();
    const fs::path png = folder / (domain + ".png");
    const fs::path marker = folder / (domain + ".none");
    if (auto bytes = readFile(png)) return {std::move(bytes), true};
    const auto now = scheduler_->clock().wallNow();
    struct stat info {};
    if (stat(marker.c_str(), &info) == 0) {
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
        // missLifetime is seven days: a marker six days old ends the call without a request, one
        // exactly seven days old leads to a new search. A marker dated ahead of the clock has a
        // negative age and also holds.
        if (now - written < missLifetime) return {std::nullopt, true};
    }
    makePrivateFolders(folder);
    bool definite = true;
    const auto image = fetchSiteIcon(domain, definite, stop);
    // The cache was cleared meanwhile: the answer goes to the callers only.
    const bool keep = generation == generation_.load();
    if (image) {
        if (auto tile = makeIconTile(*image)) {
            if (keep) {
                // A failed write is ignored: the caller still gets the tile, and search() can
                // still keep it in memory_.
                writeFileAtomically(png, *tile);
                unlink(marker.c_str());
            }
            return {std::move(tile), true};
        }
    }
    // A marker now would hide the site for seven days because of one failed request.
    if (!definite) return {std::nullopt, false};
    if (keep && writeFileAtomically(marker, "")) {
        // Dated by the scheduler's clock, which is what the age is measured against.
        const auto sinceEpoch = now.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        // timespec wants whole seconds and the rest in nanoseconds: 12.5 s becomes 12 and
        // 500,000,000. The time was read before the search, so the lifetime runs from its start.
        const timespec stamp{static_cast<time_t>(seconds.count()),
                             static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count())};
        const timespec times[2] = {stamp, stamp};
        utimensat(AT_FDCWD, marker.c_str(), times, 0);
    }
    return {std::nullopt, true};
}

std::optional<RGBAImage> DomainIconStore::fetchIconImage(const std::string& url, int minimumWidth, bool& definite,
                                                         std::stop_token stop) const {
    const auto answer = fetchPicture(*http_, url, rules_, stop);
    // definite is only ever lowered here, so one failure among several requests keeps the question
    // open unless another request yields a usable picture.
    if (answer.outcome == PictureFetchResult::Outcome::failed) definite = false;
    if (!answer.isOK() || answer.contentType.find("text/html") != std::string::npos) return std::nullopt;
    auto image = decodeImage(answer.body);
    if (!image || image->width < std::max(16, minimumWidth)) return std::nullopt;
    return image;
}

std::optional<RGBAImage> DomainIconStore::fetchSiteIcon(const std::string& domain, bool& definite,
                                                        std::stop_token stop) const {
    // The search stops at the first usable picture, and the least width accepted falls from 48 to
    // 32 to 16 along the way. A site with nothing costs at most six requests, two for each path,
    // plus one for each icon link.
    const std::string hosts[] = {domain, "www." + domain};
    for (const auto& host : hosts)
        if (auto image = fetchIconImage(siteAddress_(host, "/apple-touch-icon.png"), 48, definite, stop)) return image;
    for (const auto& host : hosts) {
        const auto page = fetchPicture(*http_, siteAddress_(host, "/"), rules_, stop);
        if (page.outcome == PictureFetchResult::Outcome::failed) definite = false;
        if (!page.isOK()) continue;
        const std::string text = decodePage(page.body);
        if (text.empty() && !page.body.empty()) continue;
        for (const auto& link : parseIconLinks(text, page.url, rules_))
            if (auto image = fetchIconImage(link, 32, definite, stop)) return image;
        break;  // the page answered: the "www." page is not asked
    }
    for (const auto& host : hosts)
        if (auto image = fetchIconImage(siteAddress_(host, "/favicon.ico"), 16, definite, stop)) return image;
    return std::nullopt;
}

}  // namespace nalvo::people
