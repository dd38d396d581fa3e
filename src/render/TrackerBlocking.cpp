/*
 * Finds tracking images in message HTML and tracking parameters in URLs, and takes them out.
 * blockTrackingImages walks the img tags, asks knownTrackerService about each source and, failing
 * that, isInvisibleImage about the tag, then swaps the source for a blank pixel and records a
 * name. removeTrackingParameters works separately on a single URL's query. The tables and compiled
 * patterns are shared and constant once built; where a pattern is missing, the check that needs it
 * finds nothing.
 */
#include "render/TrackerBlocking.h"

#include <array>
#include <cstdlib>
#include <unordered_set>

#include "base/ASCIIText.h"
#include "model/HTMLEntities.h"
#include "model/TextUtilities.h"
#include "render/Regex.h"
#include "render/URLParts.h"

namespace nalvo::render {

namespace {

// A host matches itself and its subdomains. An empty `pathPrefix` accepts any path; otherwise the
// decoded path must begin with it, case included.
struct TrackerRow {
    std::string_view host;
    std::optional<std::string_view> pathPrefix;
    std::string_view service;
};

// Open-tracking hosts, in the order they are tried.
constexpr std::array<TrackerRow, 45> trackerTable = {{
    {"list-manage.com", "/track/open", "Mailchimp"},
    {"mandrillapp.com", "/track/open", "Mandrill"},
    {"sendgrid.net", "/wf/open", "SendGrid"},
    {"awstrack.me", "/I0/", "Amazon SES"},
    {"mjt.lu", "/oo/", "Mailjet"},
    {"sendibt1.com", "/tr/op", "Brevo"},
    {"sendibt2.com", "/tr/op", "Brevo"},
    {"sendibt3.com", "/tr/op", "Brevo"},
    {"brevo.com", "/tr/op", "Brevo"},
    {"rs6.net", "/on.jsp", "Constant Contact"},
    {"createsend.com", "/t/", "Campaign Monitor"},
    {"customer.io", "/e/o", "Customer.io"},
    {"klaviyo.com", "/open", "Klaviyo"},
    {"klaviyomail.com", std::nullopt, "Klaviyo"},
    {"convertkit-mail.com", "/o", "Kit"},
    {"convertkit-mail2.com", "/o", "Kit"},
    {"iterable.com", "/e/eo", "Iterable"},
    {"emarsys.net", "/u/nrd.php", "Emarsys"},
    {"exct.net", std::nullopt, "Salesforce Marketing Cloud"},
    {"exacttarget.com", "/open.aspx", "Salesforce Marketing Cloud"},
    {"pardot.com", std::nullopt, "Pardot"},
    {"t.eloqua.com", std::nullopt, "Oracle Eloqua"},
    {"track.hubspot.com", std::nullopt, "HubSpot"},
    {"hubspotemail.net", "/e2t/to", "HubSpot"},
    {"hubspotemail.net", "/e1t/o", "HubSpot"},
    {"sparkpostmail.com", "/q/", "SparkPost"},
    {"spgo.io", "/q/", "SparkPost"},
    {"pstmrk.it", std::nullopt, "Postmark"},
    {"emltrk.com", std::nullopt, "Litmus"},
    {"mailtrack.io", std::nullopt, "Mailtrack"},
    {"yesware.com", std::nullopt, "Yesware"},
    {"getnotify.com", std::nullopt, "Notify"},
    {"bananatag.com", std::nullopt, "Bananatag"},
    {"track.mixmax.com", std::nullopt, "Mixmax"},
    {"r.superhuman.com", std::nullopt, "Superhuman"},
    {"mailfoogae.appspot.com", std::nullopt, "Streak"},
    {"mailstat.us", std::nullopt, "Boomerang"},
    {"via.intercom.io", std::nullopt, "Intercom"},
    {"google-analytics.com", std::nullopt, "Google Analytics"},
    {"api.mixpanel.com", "/track", "Mixpanel"},
    {"facebook.com", "/tr", "Meta"},
    {"linkedin.com", "/emimp", "LinkedIn"},
    {"twitter.com", "/scribe", "X"},
    {"x.com", "/scribe", "X"},
    {"medium.com", "/_/stat", "Medium"},
}};

// Entries must be lower case, because removeTrackingParameters lowers a name before looking it up.
// Names starting with "utm_" are matched there by prefix and need no entry.
const std::unordered_set<std::string_view>& trackingParameters() {
    static const std::unordered_set<std::string_view> names = {
        "mc_cid",        "mc_eid",        "fbclid",      "gclid",              "dclid",
        "gbraid",        "wbraid",        "msclkid",     "yclid",              "igshid",
        "_hsenc",        "_hsmi",         "__hssc",      "__hstc",             "__hsfp",
        "hsctatracking", "mkt_tok",       "oly_anon_id", "oly_enc_id",         "vero_id",
        "vero_conv",     "ml_subscriber", "ml_subscriber_hash", "ck_subscriber_id", "rb_clickid",
        "s_cid",         "ss_email_id",   "sc_cid",      "trk",                "trkcampaign"};
    return names;
}

// Every match of "<img\b[^>]*>" (case-insensitive), scanned by hand: the whole body is
// searched on every load, the few tags found go to the regular expressions.
template <typename Visit>
void forEachImageTag(std::string_view html, Visit visit) {
    std::size_t position = 0;
    while (true) {
        const std::size_t open = html.find('<', position);
        // "<img" takes four characters, so a "<" with fewer left cannot open a tag, and neither
        // can a later one.
        if (open == std::string_view::npos || open + 4 > html.size()) return;
        position = open + 1;
        // The word character test stands for the "\b" of the pattern: "<imgx>" is skipped, "<img>"
        // and "<img src" are not. The search resumes just after this "<".
        if (!startsWithIgnoringASCIICase(html.substr(open + 1), "img") || isWordCharacterAt(html, open + 4)) continue;
        const std::size_t close = html.find('>', open + 4);
        // With no ">" ahead, no later tag could be closed either, so the whole scan ends.
        if (close == std::string_view::npos) return;
        visit(Regex::Range{open, close + 1});
        // Going on behind the ">" makes the visited ranges ascending and disjoint, which
        // blockTrackingImages relies on when it copies the text between them.
        position = close + 1;
    }
}

// Group 1 is everything up to the value; groups 2, 3 and 4 are the value in double quotes, in
// single quotes or bare. blockTrackingImages depends on this numbering. The leading "\s" keeps
// "data-src" from matching.
const std::optional<Regex>& sourcePattern() {
    static const std::optional<Regex> pattern =
        Regex::compile(R"re((\ssrc\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re", true);
    return pattern;
}

// Written for a lower-cased tag, as isInvisibleImage passes it. The match includes the closing
// quote, which the opacity test there needs.
const std::optional<Regex>& stylePattern() {
    // A whole attribute name: "data-style" is not the style attribute.
    static const std::optional<Regex> pattern = Regex::compile(R"re((?<![\w-])style\s*=\s*("[^"]*"|'[^']*'))re");
    return pattern;
}

// The size attributes never match inside a longer name such as "data-width".
const std::optional<Regex>& attributeSizePattern(bool width) {
    // The match ends with the number itself, so lastNumber can read it from the back: `width="1`
    // gives 1.
    static const std::optional<Regex> widthPattern =
        Regex::compile(R"re((?<![\w-])width\s*=\s*["']?\s*([0-9.]+))re");
    static const std::optional<Regex> heightPattern =
        Regex::compile(R"re((?<![\w-])height\s*=\s*["']?\s*([0-9.]+))re");
    return width ? widthPattern : heightPattern;
}

const std::optional<Regex>& styleSizePattern(bool width) {
    // Expects a style with its spaces already removed. The start, semicolon or quote required in
    // front keeps "max-width:1px" from passing as a width.
    static const std::optional<Regex> widthPattern = Regex::compile(R"re((^|[;"'])width:([0-9.]+)px)re");
    static const std::optional<Regex> heightPattern = Regex::compile(R"re((^|[;"'])height:([0-9.]+)px)re");
    return width ? widthPattern : heightPattern;
}

// Parses a run of digits and dots as a decimal number; none for "1.2.3" or ".".
std::optional<double> parseDecimal(std::string_view text) {
    // Letting through only digits and dots rules out signs, exponents and words that strtod would
    // otherwise accept.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos && text.find('.', dot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    if (text == ".") {
        return std::nullopt;
    }
    // strtod reads up to a terminating zero, which a view does not promise, hence the copy.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// The last non-empty run of digits and dots in the matched text, as a number.
std::optional<double> lastNumber(std::string_view matched) {
    // Works backwards: for ";width:1px" it first steps over "px", then collects "1". Without any
    // digit or dot the run is empty and parseDecimal returns none.
    std::size_t end = matched.size();
    while (end > 0) {
        const char c = matched[end - 1];
        if ((c >= '0' && c <= '9') || c == '.') break;
        --end;
    }
    std::size_t begin = end;
    while (begin > 0) {
        const char c = matched[begin - 1];
        if (!((c >= '0' && c <= '9') || c == '.')) break;
        --begin;
    }
    return parseDecimal(matched.substr(begin, end - begin));
}

// A missing attribute or unreadable number counts as not tiny, so the image stays visible to the
// caller. Only the first match in the tag is looked at.
bool attributeAtMostOne(std::string_view tag, bool width) {
    const auto& pattern = attributeSizePattern(width);
    if (!pattern) return false;
    auto match = pattern->firstMatch(tag);
    if (!match) return false;
    auto number = lastNumber(match->text());
    return number && *number <= 1;
}

// The style counterpart of attributeAtMostOne, with the same answer for a missing or unreadable
// size; `style` must be the compacted text.
bool styleSizeAtMostOne(std::string_view style, bool width) {
    const auto& pattern = styleSizePattern(width);
    if (!pattern) return false;
    auto match = pattern->firstMatch(style);
    if (!match) return false;
    auto number = lastNumber(match->text());
    return number && *number <= 1;
}

// Carriage returns and line feeds are left in place, and trimming stops at them.
std::string_view trimNonNewlineWhitespace(std::string_view text) {
    auto isTrimmable = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && isTrimmable(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmable(text.back())) text.remove_suffix(1);
    return text;
}

// `from` must not be empty, or the search would stop advancing. Replaced text is not scanned
// again, so turning "&amp;" into "&" makes "&amp;amp;" into "&amp;", one level of decoding.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
        out.append(text.substr(copied, at - copied));
        out.append(to);
        copied = at + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

const std::string& blankPixelBytes() {
    static const std::string bytes = [] {
        static constexpr unsigned char gif[42] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
            0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
            0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x44, 0x00, 0x3B};
        // The length is passed explicitly because the data contains zero bytes, at which a plain C
        // string would end.
        return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
    }();
    return bytes;
}

// Returns the service of the first row whose host and path both fit. The scheme is not looked at;
// callers that care check it themselves.
std::optional<std::string> knownTrackerService(std::string_view url) {
    auto parts = URLParts::split(url);
    if (!parts || !parts->authority || parts->host.empty()) {
        return std::nullopt;
    }
    const std::string host = model::lowercased(parts->host);
    // Decoded first, so that a path written "/%6Fpen" still meets the prefix "/open".
    const std::string path = percentDecodeLenient(parts->path);
    for (const auto& row : trackerTable) {
        // A longer host must have a dot right before the row's host: "fox.com" ends with "x.com",
        // but the character at 7 - 5 - 1 = 1 is "o", so it does not match. The size comparison
        // comes first to keep that index from wrapping around.
        const bool hostMatches =
            host == row.host || (host.size() > row.host.size() && host.ends_with(row.host) &&
                                 host[host.size() - row.host.size() - 1] == '.');
        if (!hostMatches) continue;
        // A failed prefix moves on to the next row instead of giving up, since one host may have
        // several rows with different paths.
        if (row.pathPrefix && !path.starts_with(*row.pathPrefix)) continue;
        return std::string(row.service);
    }
    return std::nullopt;
}

// Both sizes must be at most one, and both from the same source: a width attribute of 1 with a
// style height of 1px does not count. One small side alone is not enough, so thin divider lines
// stay.
bool isInvisibleImage(std::string_view tag) {
    const std::string lower = model::lowercased(tag);
    if (attributeAtMostOne(lower, true) && attributeAtMostOne(lower, false)) {
        return true;
    }
    const auto& style = stylePattern();
    if (!style) return false;
    auto match = style->firstMatch(lower);
    if (!match) return false;
    std::string compact;
    for (char c : match->text()) {
        // Dropping spaces lets one search text cover both "display:none" and "display: none".
        if (c != ' ') compact.push_back(c);
    }
    // The zero must be followed by a semicolon or the closing quote, so "opacity:0.5" is not taken
    // for invisible.
    if (compact.find("display:none") != std::string::npos || compact.find("visibility:hidden") != std::string::npos ||
        compact.find("opacity:0;") != std::string::npos || compact.ends_with("opacity:0\"") ||
        compact.ends_with("opacity:0'")) {
        return true;
    }
    return styleSizeAtMostOne(compact, true) && styleSizeAtMostOne(compact, false);
}

TrackerBlockResult blockTrackingImages(std::string_view html) {
    TrackerBlockResult result;
    const auto& srcPattern = sourcePattern();
    // A cheap search spares bodies without images the tag scan; they come back unchanged with
    // nothing blocked.
    if (!srcPattern || !containsIgnoringASCIICase(html, "<img")) {
        result.html = std::string(html);
        return result;
    }
    // Edits are collected front to back and applied in one copy.
    struct Edit {
        Regex::Range range;
        std::string text;
    };
    std::vector<Edit> edits;
    forEachImageTag(html, [&](Regex::Range tagRange) {
        const std::string_view tag = html.substr(tagRange.begin, tagRange.size());
        auto src = srcPattern->firstMatch(tag);
        if (!src) return;
        std::string_view rawValue;
        // The value sits in whichever of the three alternatives matched, so the first group that
        // is set is the one.
        for (std::size_t g = 2; g <= 4; ++g) {
            if (auto value = src->group(g)) {
                rawValue = *value;
                break;
            }
        }
        // HTML writes the "&" between query items as "&amp;", which must be undone before the URL
        // is split. `value` and `parts` are views into this string, so it has to outlive them.
        const std::string decoded = replaceAll(rawValue, "&amp;", "&");
        const std::string_view value = trimNonNewlineWhitespace(decoded);
        auto parts = URLParts::split(value);
        // Relative, embedded and other non-web sources are left alone, however small the image is.
        if (!parts || !parts->isHTTPOrHTTPS() || !parts->authority || parts->host.empty()) return;

        std::string name;
        if (auto service = knownTrackerService(value)) {
            name = *service;
        } else if (isInvisibleImage(tag)) {
            name = model::lowercased(parts->host);
            // A host of just "www." keeps its name rather than none.
            if (name.starts_with("www.") && name.size() > 4) name.erase(0, 4);
        } else {
            return;
        }
        // One entry per rewritten tag, in document order; the same name can appear several times.
        result.blocked.push_back(std::move(name));

        // Both ranges count from the start of the tag, not of the HTML. Text up to `lead.end` and
        // from `whole.end` on is kept, while the old value and its quotes fall out, so the new
        // value gets its own double quotes: `src='a' alt=""` keeps its alt as written.
        const Regex::Range lead = *src->groupRange(1);
        const Regex::Range whole = src->range();
        std::string rewritten;
        rewritten.reserve(tag.size() + blankPixelDataURI.size() + 32);
        rewritten.append(tag.substr(0, lead.end));
        rewritten.push_back('"');
        rewritten.append(blankPixelDataURI);
        rewritten.append("\" data-nalvo-blocked=\"tracker\"");
        rewritten.append(tag.substr(whole.end));
        edits.push_back({tagRange, std::move(rewritten)});
    });
    if (edits.empty()) {
        result.html = std::string(html);
        return result;
    }
    result.html.reserve(html.size() + edits.size() * 128);
    std::size_t copied = 0;
    for (const auto& edit : edits) {
        // Copies the untouched text since the previous edit; `copied` then jumps past the old tag,
        // so that tag is not emitted.
        result.html.append(html.substr(copied, edit.range.begin - copied));
        result.html.append(edit.text);
        copied = edit.range.end;
    }
    result.html.append(html.substr(copied));
    return result;
}

std::string removeTrackingParameters(std::string_view url) {
    auto parts = URLParts::split(url);
    if (!parts || !parts->query || parts->query->empty()) {
        return std::string(url);
    }
    const std::string_view query = *parts->query;
    std::vector<std::string_view> kept;
    bool removed = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = query.find('&', start);
        const std::string_view item = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        // Decoding and lowering serve the comparison only; the item is kept as written. An item
        // without "=" is taken as all name.
        const std::string name = model::lowercased(percentDecodeLenient(item.substr(0, item.find('='))));
        if (name.starts_with("utm_") || trackingParameters().contains(name)) {
            removed = true;
        } else {
            kept.push_back(item);
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    // Rebuilding would gain nothing, so a URL without tracking parameters comes back byte for
    // byte.
    if (!removed) {
        return std::string(url);
    }
    // Everything before the "?" and from the "#" on stays as written.
    const std::size_t queryStart = static_cast<std::size_t>(query.data() - url.data());
    // The query is a view into `url`, so the pointer difference is its offset, and one less leaves
    // out the "?". A URL ending in "/p?utm_source=x&id=7#top" then ends in "/p?id=7#top"; if no
    // item is kept, the "?" is gone too.
    std::string out(url.substr(0, queryStart - 1));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        out.push_back(i == 0 ? '?' : '&');
        out.append(kept[i]);
    }
    if (parts->fragment) {
        out.push_back('#');
        out.append(*parts->fragment);
    }
    return out;
}

}  // namespace nalvo::render
