/*
 * Turns Gmail REST calls into tasks. The public methods build the address and body, then hand them
 * to free coroutines together with the shared Core, so a running task does not depend on the
 * GmailAPIClient object still existing. Every request ends up in performForAnswer, which sends it,
 * waits and retries on rate limits, and throws GmailAPIError for other bad answers. What comes
 * back is decoded into a record or dropped, and the history and draft searches repeat this page by
 * page.
 */
#include "gmail/GmailAPIClient.h"

#include "base/ASCIIText.h"
#include "base/Background.h"
#include "base/Log.h"
#include "base/ServiceAddress.h"
#include "base/Sleep.h"
#include "base/Base64.h"
#include "gmail/DecodingError.h"
#include "gmail/URLEncoding.h"
#include "gmail/UTF8Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>

namespace nalvo::gmail {

namespace {

using CorePtr = std::shared_ptr<const GmailAPIClient::Core>;

constexpr std::string_view kCategory = "gmail";
constexpr std::size_t kLogBodyLimit = 400;
// Counts the tries after the first, so one request goes out at most four times.
constexpr int kMaxRetries = 3;
// Paging guards: Gmail never repeats a page token, but a faulty answer must not
// make us loop for ever.
constexpr int kMaxPages = 1000;

// Sent as metadataHeaders with the metadata format, where Gmail returns just the headers asked
// for. Code that wants to read another header from such a message needs it added here first.
constexpr std::string_view kMessageMetadataHeaders[] = {"From",    "To",   "Cc",         "Reply-To",
                                                        "Subject", "Date", "Message-ID", "References"};
// A thread's summaries never need Reply-To.
constexpr std::string_view kThreadMetadataHeaders[] = {"From", "To",         "Cc",        "Subject",
                                                       "Date", "Message-ID", "References"};

// The decoded path of a URL, without query or fragment.
std::string urlPath(std::string_view url) {
    // Scheme and host go first. The path may be missing, so the search also stops at "?" or "#";
    // otherwise a slash inside the query could be taken for the start of the path. Text without a
    // scheme, such as "/messages/send", skips this step.
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const auto slash = url.find_first_of("/?#");
        url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    }
    url = url.substr(0, url.find_first_of("?#"));
    return percentDecodeLenient(url);
}

std::string withoutBasePath(std::string text) {
    const std::string_view base = GmailAPIClient::kBasePath;
    // The search resumes at the same position because the erased text has moved the rest left. The
    // base path must not be empty, or the loop would never advance.
    for (auto at = text.find(base); at != std::string::npos; at = text.find(base, at))
        text.erase(at, base.size());
    return text;
}

// Error bodies are often JSON over several lines; this keeps one answer to one log entry.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

Duration defaultJitter() {
    // The engine is not made for use from several threads at once, so each thread seeds and keeps
    // its own.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // Counted in nanoseconds: from nothing to half a second.
    std::uniform_int_distribution<std::int64_t> extra(0, 500'000'000);  // both ends possible
    return std::chrono::nanoseconds(extra(engine));
}

// Only rate limits are worth another try. Status 429 says so by itself, but 403 also covers
// refused permissions, so there the body must name the reason. Both spellings are tested because
// the search is case-sensitive: "userRateLimitExceeded" does not contain "rateLimitExceeded".
// Server errors such as 500 are not retried.
bool isRetryable(const GmailAPIError& error, int attempt) {
    if (error.kind() != GmailAPIError::Kind::httpError || attempt >= kMaxRetries)
        return false;
    const std::string& body = error.body();
    const bool rateLimited =
        error.status() == 429 ||
        (error.status() == 403 && (body.find("rateLimitExceeded") != std::string::npos ||
                                   body.find("userRateLimitExceeded") != std::string::npos));
    // A per-minute quota is left to the caller: the waits of 1, 2 and 4 seconds with the default
    // jitter come to 8.5 seconds at most, short against a minute.
    return rateLimited && body.find("Units per minute") == std::string::npos;
}

// Reads pass an empty method, which logResponse prints as GET. The bearer token is set here for
// all requests built in this code.
HTTPRequest authorisedRequest(std::string method, std::string url, const std::string& accessToken) {
    HTTPRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.emplace_back("Authorization", "Bearer " + accessToken);
    return request;
}

HTTPRequest jsonRequest(std::string method, std::string url, const std::string& accessToken, std::string body) {
    HTTPRequest request = authorisedRequest(std::move(method), std::move(url), accessToken);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

// Without items the address comes back unchanged, with no bare "?" at its end. The address given
// must not have a query yet.
std::string withQuery(std::string url, const QueryItems& items) {
    if (items.empty())
        return url;
    return url + "?" + encodeQuery(items);
}

// The first 2xx answer (status and body).
Task<HTTPResponse> performForAnswer(CorePtr core, HTTPRequest request) {
    // The loop has no bound of its own: it ends with a 2xx answer, an exception, or isRetryable
    // refusing once attempt reaches kMaxRetries.
    for (int attempt = 0;; ++attempt) {
        // Locals, not temporaries, in co_await expressions: GCC 12 may destroy
        // temporaries of a co_await full-expression twice.
        auto exchange = [session = core->session, &request](std::stop_token stop) {
            // The lambda borrows request, which lives in the coroutine's frame across the waits
            // and is sent again on each attempt. That is why request is taken by value; a
            // reference parameter could dangle once the caller has returned.
            return session->perform(request, stop);
        };
        // Nothing here catches an exception from the exchange, so a failure without an HTTP status
        // goes to the caller and is not retried.
        const HTTPResponse response = co_await background(std::move(exchange));
        // HTTP statuses start at 100, so a smaller number means that there was no usable answer.
        if (response.status < 100)
            throw GmailAPIError::invalidResponse();
        if (response.status >= 200 && response.status <= 299)
            co_return response;

        GmailAPIError error = GmailAPIError::httpError(response.status, GmailAPIError::bodyText(response.body));
        // Logged before the retry decision, so that each failed attempt leaves an entry, the last
        // one included.
        GmailAPIClient::logResponse(request, error, attempt);
        if (!isRetryable(error, attempt))
            throw error;
        const Duration extra = core->jitter ? core->jitter() : defaultJitter();
        // Doubles with each attempt: 1, 2, then 4 seconds. The random extra keeps clients that
        // were limited together from coming back at the same moment.
        const Duration wait = std::chrono::seconds(1 << attempt) + extra;
        co_await sleepFor(wait);
    }
}

Task<std::string> performRequest(CorePtr core, HTTPRequest request) {
    // The task is a named local for the reason given in performForAnswer; the coroutines below
    // keep to the same pattern.
    auto pending = performForAnswer(std::move(core), std::move(request));
    HTTPResponse answer = co_await std::move(pending);
    co_return std::move(answer.body);
}

template <class Record>
Task<Record> getRecord(CorePtr core, std::string url, std::string accessToken) {
    // The address is copied into the request, not moved, because its path is still needed for the
    // log if decoding fails.
    auto pending = performForAnswer(core, authorisedRequest({}, url, accessToken));
    const HTTPResponse answer = co_await std::move(pending);
    co_return GmailAPIClient::decode<Record>(answer.body, urlPath(url), answer.status);
}

Task<std::string> postBody(CorePtr core, std::string url, std::string accessToken, std::optional<std::string> body) {
    // No body and an empty body differ: without one the POST carries no Content-Type, while an
    // empty string is still sent as JSON.
    HTTPRequest request = body ? jsonRequest("POST", std::move(url), accessToken, std::move(*body))
                               : authorisedRequest("POST", std::move(url), accessToken);
    auto pending = performRequest(core, std::move(request));
    co_return co_await std::move(pending);
}

// Sends a request whose 2xx answer means the message went out: an answer that does
// not decode is logged and reported as nullopt.
Task<std::optional<GmailSendResponse>> sendAndRead(CorePtr core, std::string path, std::string body,
                                                   std::string accessToken) {
    auto pending = postBody(core, core->baseURL + path, accessToken, std::move(body));
    // Outside the try on purpose: a refused or failed request must reach the caller as an error,
    // and just an unreadable 2xx answer may become nullopt.
    const std::string answer = co_await std::move(pending);
    try {
        co_return GmailAPIClient::decode<GmailSendResponse>(answer, path);
    } catch (const DecodingError&) {
        // Throwing here would look like a failed send and could lead a caller to send the same
        // mail twice.
        co_return std::nullopt;
    }
}

Task<void> performIgnoringAnswer(CorePtr core, HTTPRequest request) {
    // A 2xx body is not looked at, so its form cannot cause an error; any other status still
    // throws.
    auto pending = performRequest(core, std::move(request));
    co_await std::move(pending);
}

Task<std::vector<GmailLabelDTO>> listLabelsTask(CorePtr core, std::string accessToken) {
    auto pending = getRecord<GmailLabelsListResponse>(core, core->baseURL + "/labels", accessToken);
    auto answer = co_await std::move(pending);
    co_return std::move(answer.labels);
}

Task<GmailMessagePage> listMessagesTask(CorePtr core, std::string url, std::string accessToken) {
    auto pending = getRecord<GmailMessageListResponse>(core, std::move(url), std::move(accessToken));
    auto answer = co_await std::move(pending);
    // Gmail leaves the messages key out when nothing matches, so its absence means an empty page
    // and not a failure.
    co_return GmailMessagePage{answer.messages.value_or(std::vector<GmailMessageRef>{}),
                               std::move(answer.nextPageToken)};
}

// Also the first half of fetchComposeContextTask and fetchFullMessageTask, which convert the
// record it returns.
Task<GmailMessageDTO> fetchMessageDTOTask(CorePtr core, std::string url, std::string accessToken) {
    auto pending = performForAnswer(core, authorisedRequest({}, url, accessToken));
    const HTTPResponse answer = co_await std::move(pending);
    co_return GmailAPIClient::decode<GmailMessageDTO>(answer.body, urlPath(url), answer.status);
}

Task<std::vector<GmailMessageMetadata>> fetchThreadTask(CorePtr core, std::string url, std::string accessToken,
                                                        std::optional<Instant> mappingTime) {
    auto pending = getRecord<GmailThreadDTO>(core, std::move(url), std::move(accessToken));
    const GmailThreadDTO thread = co_await std::move(pending);
    // Without a given time the clock is read once the answer is in, so time spent on retries is
    // not part of it.
    co_return threadMessageMetadata(thread, mappingTime.value_or(Instant::now()));
}

Task<GmailComposeContext> fetchComposeContextTask(CorePtr core, std::string url, bool includeBody,
                                                  std::string accessToken) {
    auto pending = fetchMessageDTOTask(core, std::move(url), std::move(accessToken));
    const GmailMessageDTO message = co_await std::move(pending);
    // includeBody has to agree with the format in the address: a metadata answer has no body to
    // take. fetchComposeContext derives both from the same flag.
    co_return GmailComposeContext::fromMessage(message, includeBody);
}

Task<GmailFullMessageDTO> fetchFullMessageTask(CorePtr core, std::string url, std::string accessToken) {
    auto pending = fetchMessageDTOTask(core, std::move(url), std::move(accessToken));
    const GmailMessageDTO message = co_await std::move(pending);
    co_return GmailFullMessageDTO::fromMessage(message);
}

Task<std::string> fetchRawMessageTask(CorePtr core, std::string url, std::string accessToken) {
    auto pending = getRecord<RawResponse>(core, std::move(url), std::move(accessToken));
    auto answer = co_await std::move(pending);
    // A message is never empty, so an empty raw field counts as a bad answer. The text is returned
    // as the record holds it, without the decoding step that fetchAttachmentTask has.
    if (answer.raw.empty())
        throw GmailAPIError::invalidResponse();
    co_return std::move(answer.raw);
}

Task<std::string> fetchAttachmentTask(CorePtr core, std::string url, std::string accessToken) {
    auto pending = getRecord<GmailAttachmentResponse>(core, std::move(url), std::move(accessToken));
    const auto answer = co_await std::move(pending);
    // A missing data field is an error, but an empty one is not: it decodes to an attachment of
    // zero bytes.
    if (!answer.data)
        throw GmailAPIError::invalidResponse();
    auto bytes = decodeBase64URL(*answer.data);
    if (!bytes)
        throw GmailAPIError::invalidResponse();
    co_return std::move(*bytes);
}

Task<GmailHistoryChanges> listHistoryTask(CorePtr core, std::string startHistoryId, std::string accessToken) {
    // Collects the changes of all pages and hands them over only when the last page has been read;
    // a failure on any page loses the whole result, so a caller never sees part of it.
    GmailHistoryChanges changes;
    std::optional<std::string> pageToken;
    std::set<std::string> seenTokens;
    for (int page = 1;; ++page) {
        // startHistoryId is repeated on each page, and the page token is added from the second
        // page on.
        QueryItems query{{"startHistoryId", startHistoryId}, {"maxResults", "500"}};
        if (pageToken)
            query.emplace_back("pageToken", *pageToken);
        const std::string url = withQuery(core->baseURL + "/history", query);
        auto pending = performForAnswer(core, authorisedRequest({}, url, accessToken));
        const HTTPResponse response = co_await std::move(pending);
        auto answer = GmailAPIClient::decode<GmailHistoryListResponse>(response.body, urlPath(url), response.status);
        // A page without a history key is valid and simply has no changes to add.
        if (answer.history)
            std::move(answer.history->begin(), answer.history->end(), std::back_inserter(changes.history));
        // Overwritten by each page, so the value returned is the one from the last page.
        changes.historyId = std::move(answer.historyId);
        if (!answer.nextPageToken)
            break;
        // insert reports false for a token seen before. If the pages name A, B and then A again,
        // the third page stops the loop instead of starting the circle anew. A further token on
        // page 1000 stops it as well.
        if (!seenTokens.insert(*answer.nextPageToken).second || page >= kMaxPages) {
            // The pages not read hold changes too: the history point must not move past them.
            log::notice(kCategory, "history paging stopped after " + std::to_string(page) +
                                       " pages: repeated page token or page limit");
            throw GmailHistoryIncomplete();
        }
        pageToken = std::move(answer.nextPageToken);
    }
    co_return changes;
}

// Looks through the draft list for the draft that holds the given message. The two ids are
// different things: the comparison uses the message's id, and the result is the draft's id, as
// draftPath and sendDraft need it. The search ends at the first hit without reading further pages.
Task<std::optional<std::string>> findDraftIDTask(CorePtr core, std::string messageId, std::string accessToken) {
    std::optional<std::string> pageToken;
    std::set<std::string> seenTokens;
    for (int page = 1;; ++page) {
        QueryItems query{{"maxResults", "100"}};
        if (pageToken)
            query.emplace_back("pageToken", *pageToken);
        const std::string url = withQuery(core->baseURL + "/drafts", query);
        auto pending = performForAnswer(core, authorisedRequest({}, url, accessToken));
        const HTTPResponse response = co_await std::move(pending);
        auto answer = GmailAPIClient::decode<GmailDraftListResponse>(response.body, urlPath(url), response.status);
        if (answer.drafts)
            for (const auto& draft : *answer.drafts)
                if (draft.message.id == messageId)
                    co_return draft.id;
        if (!answer.nextPageToken)
            co_return std::nullopt;
        // Same guard as in listHistoryTask, but here it ends in nullopt instead of an exception.
        // To the caller nullopt therefore means that the draft was not in the pages read.
        if (!seenTokens.insert(*answer.nextPageToken).second || page >= kMaxPages) {
            log::notice(kCategory, "draft paging stopped after " + std::to_string(page) +
                                       " pages: repeated page token or page limit");
            co_return std::nullopt;
        }
        pageToken = std::move(answer.nextPageToken);
    }
}

Task<GmailLabelDTO> createLabelTask(CorePtr core, std::string body, std::string accessToken) {
    auto pending = postBody(core, core->baseURL + "/labels", accessToken, std::move(body));
    const std::string answer = co_await std::move(pending);
    // Calls the wire decoder directly, so a DecodingError reaches the caller without the log entry
    // that GmailAPIClient::decode writes.
    co_return decodeWireRecord<GmailLabelDTO>(answer);
}

Task<GmailDraftWriteResponse> saveDraftTask(CorePtr core, HTTPRequest request) {
    auto pending = performRequest(core, std::move(request));
    const std::string answer = co_await std::move(pending);
    // Unlike a send, a draft write whose answer does not decode is thrown as a DecodingError,
    // although the status was 2xx. The caller needs the ids in the answer to go on with the draft.
    co_return decodeWireRecord<GmailDraftWriteResponse>(answer);
}

Task<std::vector<GmailSendAsDTO>> listSendAsTask(CorePtr core, std::string accessToken) {
    auto pending = getRecord<GmailSendAsListResponse>(core, core->baseURL + "/settings/sendAs", accessToken);
    auto answer = co_await std::move(pending);
    co_return std::move(answer.sendAs);
}

}  // namespace

GmailAPIClient::GmailAPIClient(std::shared_ptr<const HTTPClient> session, std::string baseURL, JitterSource jitter) {
    // Checked once here, because performForAnswer uses the session without testing it.
    if (!session)
        throw std::invalid_argument("GmailAPIClient needs an HTTP client");
    // The paths added later begin with "/", so a slash left at the end would be doubled.
    while (baseURL.ends_with('/'))
        baseURL.pop_back();
    // Comes before the core is made, since every request to this address carries the access token.
    requireHTTPSOrLoopbackAddress(baseURL, "The Gmail base address");
    // The core is const from here on, so tasks can share it without a lock around its members.
    core_ = std::make_shared<const Core>(Core{std::move(session), std::move(baseURL), std::move(jitter)});
}

// Sends the request as it stands: the caller has to set the Authorization header, for instance,
// itself.
Task<std::string> GmailAPIClient::perform(HTTPRequest request) const { return performRequest(core_, std::move(request)); }

// Takes a complete address, not a path below the base address; post does the same.
template <class Record>
Task<Record> GmailAPIClient::get(std::string url, std::string accessToken) const {
    return getRecord<Record>(core_, std::move(url), std::move(accessToken));
}

Task<std::string> GmailAPIClient::post(std::string url, std::string accessToken, std::optional<std::string> body) const {
    return postBody(core_, std::move(url), std::move(accessToken), std::move(body));
}

// Wraps the wire decoder to log which record failed and where. path and status serve only the log
// text, and Record must provide recordName.
template <class Record>
Record GmailAPIClient::decode(std::string_view body, std::string_view path, long status) {
    try {
        return decodeWireRecord<Record>(body);
    } catch (const DecodingError& error) {
        // Never the answer's bytes: for messages, threads and attachments they are mail.
        log::error(kCategory, "decode " + std::string(Record::recordName) + " " + withoutBasePath(std::string(path)) +
                                  " failed: " + error.what() + " (status " + std::to_string(status) + ", " +
                                  std::to_string(body.size()) + " bytes)");
        // Rethrown so that the caller decides: sendAndRead turns it into nullopt, the others let
        // it pass.
        throw;
    }
}

void GmailAPIClient::logResponse(const HTTPRequest& request, const GmailAPIError& error, int attempt) {
    // Other kinds of error have no HTTP status to report.
    if (error.kind() != GmailAPIError::Kind::httpError)
        return;
    const std::string method = request.method.empty() ? "GET" : request.method;
    const std::string path = request.url.empty() ? "?" : withoutBasePath(urlPath(request.url));
    // Query and request headers stay out of the entry, so neither search text nor the access token
    // is written from the request. The error body is put on one line before it is cut to the
    // limit.
    log::notice(kCategory, method + " " + path + " -> " + std::to_string(error.status()) + " attempt " +
                               std::to_string(attempt) + ": " + prefixGraphemes(oneLine(error.body()), kLogBodyLimit));
}

std::string GmailAPIClient::encodeRawMessage(std::string_view messageText) { return encodeBase64URL(messageText); }

// The id is percent-encoded so that it stays a single path segment. The result is relative to the
// base address, the form that saveDraft and deletePath expect.
std::string GmailAPIClient::draftPath(std::string_view draftId) { return "/drafts/" + encodePathSegment(draftId); }

Task<std::vector<GmailLabelDTO>> GmailAPIClient::listLabels(std::string accessToken) const {
    return listLabelsTask(core_, std::move(accessToken));
}

Task<GmailLabelCountsDTO> GmailAPIClient::fetchLabelCounts(std::string labelId, std::string accessToken) const {
    return getRecord<GmailLabelCountsDTO>(core_, core_->baseURL + "/labels/" + encodePathSegment(labelId),
                                          std::move(accessToken));
}

Task<GmailMessagePage> GmailAPIClient::listMessages(std::vector<std::string> labelIds, std::optional<std::string> query,
                                                    int pageSize, std::optional<std::string> pageToken,
                                                    std::string accessToken) const {
    QueryItems items{{"maxResults", std::to_string(pageSize)}};
    // One parameter per label, such as labelIds=INBOX&labelIds=UNREAD; Gmail then returns the
    // messages that carry all of them.
    for (auto& labelId : labelIds)
        items.emplace_back("labelIds", std::move(labelId));
    // An empty search is treated like none, and q is left out.
    if (query && !query->empty())
        items.emplace_back("q", std::move(*query));
    if (pageToken)
        items.emplace_back("pageToken", std::move(*pageToken));
    return listMessagesTask(core_, withQuery(core_->baseURL + "/messages", items), std::move(accessToken));
}

Task<GmailMessageDTO> GmailAPIClient::fetchMessage(std::string messageId, std::string format,
                                                   std::string accessToken) const {
    return fetchMessageDTO(messageURL(messageId, format), std::move(accessToken));
}

Task<GmailMessageDTO> GmailAPIClient::fetchMessageMetadata(std::string messageId, std::string accessToken) const {
    return fetchMessage(std::move(messageId), "metadata", std::move(accessToken));
}

Task<GmailMessageDTO> GmailAPIClient::fetchMessageDTO(std::string url, std::string accessToken) const {
    return fetchMessageDTOTask(core_, std::move(url), std::move(accessToken));
}

// The header list is added for the metadata format alone; "full" gives just ?format=full after the
// encoded id.
std::string GmailAPIClient::messageURL(const std::string& messageId, const std::string& format) const {
    QueryItems items{{"format", format}};
    if (format == "metadata")
        for (const auto header : kMessageMetadataHeaders)
            items.emplace_back("metadataHeaders", std::string(header));
    return withQuery(core_->baseURL + "/messages/" + encodePathSegment(messageId), items);
}

Task<std::vector<GmailMessageMetadata>> GmailAPIClient::fetchThread(std::string threadId, std::string accessToken,
                                                                    std::optional<Instant> mappingTime) const {
    // Metadata is enough for the summaries and spares fetching the body of each message in the
    // thread.
    QueryItems items{{"format", "metadata"}};
    for (const auto header : kThreadMetadataHeaders)
        items.emplace_back("metadataHeaders", std::string(header));
    return fetchThreadTask(core_, withQuery(core_->baseURL + "/threads/" + encodePathSegment(threadId), items),
                           std::move(accessToken), mappingTime);
}

Task<GmailComposeContext> GmailAPIClient::fetchComposeContext(std::string messageId, bool includeBody,
                                                              std::string accessToken) const {
    // The body is large, so the full format is asked for only when the caller wants it.
    return fetchComposeContextTask(core_, messageURL(messageId, includeBody ? "full" : "metadata"), includeBody,
                                   std::move(accessToken));
}

Task<GmailFullMessageDTO> GmailAPIClient::fetchFullMessage(std::string messageId, std::string accessToken) const {
    return fetchFullMessageTask(core_, messageURL(messageId, "full"), std::move(accessToken));
}

Task<std::string> GmailAPIClient::fetchRawMessage(std::string messageId, std::string accessToken) const {
    return fetchRawMessageTask(core_, core_->baseURL + "/messages/" + encodePathSegment(messageId) + "?format=raw",
                               std::move(accessToken));
}

Task<std::string> GmailAPIClient::fetchAttachment(std::string messageId, std::string attachmentId,
                                                  std::string accessToken) const {
    // Both ids are encoded separately; encoding the joined path would also change the slashes
    // between them.
    return fetchAttachmentTask(core_,
                               core_->baseURL + "/messages/" + encodePathSegment(messageId) + "/attachments/" +
                                   encodePathSegment(attachmentId),
                               std::move(accessToken));
}

Task<GmailHistoryChanges> GmailAPIClient::listHistory(std::string startHistoryId, std::string accessToken) const {
    return listHistoryTask(core_, std::move(startHistoryId), std::move(accessToken));
}

Task<GmailProfile> GmailAPIClient::fetchProfile(std::string accessToken) const {
    return getRecord<GmailProfile>(core_, core_->baseURL + "/profile", std::move(accessToken));
}

Task<GmailLabelDTO> GmailAPIClient::createLabel(std::string name, std::string labelListVisibility,
                                                std::string messageListVisibility, std::string accessToken) const {
    // The JSON library does the escaping, so quotes in a label name are fine. A name that is not
    // valid UTF-8 makes dump throw, and it does so from this call, before there is a task to
    // await.
    const nlohmann::json body = {{"name", std::move(name)},
                                 {"labelListVisibility", std::move(labelListVisibility)},
                                 {"messageListVisibility", std::move(messageListVisibility)}};
    return createLabelTask(core_, body.dump(), std::move(accessToken));
}

Task<void> GmailAPIClient::trashMessage(std::string messageId, std::string accessToken) const {
    // The action is in the path, so the POST has no body. The message moves to the trash, from
    // which untrashMessage brings it back.
    return performIgnoringAnswer(
        core_, authorisedRequest("POST", core_->baseURL + "/messages/" + encodePathSegment(messageId) + "/trash",
                                 accessToken));
}

Task<void> GmailAPIClient::untrashMessage(std::string messageId, std::string accessToken) const {
    return performIgnoringAnswer(
        core_, authorisedRequest("POST", core_->baseURL + "/messages/" + encodePathSegment(messageId) + "/untrash",
                                 accessToken));
}

Task<void> GmailAPIClient::importMessage(std::string raw, std::vector<std::string> labelIds,
                                         std::string internalDateSource, std::string accessToken) const {
    // raw is put in without a call to encodeRawMessage, whereas sendMessage and saveDraft take the
    // plain message text and encode it themselves.
    const ImportMessageBody body{std::move(raw), std::move(labelIds)};
    return performIgnoringAnswer(
        core_, jsonRequest("POST",
                           withQuery(core_->baseURL + "/messages/import", {{"internalDateSource", internalDateSource}}),
                           accessToken, body.toJSON()));
}

Task<void> GmailAPIClient::batchModify(ModifyRequest request, std::string accessToken) const {
    // One ModifyRequest becomes one call; nothing here splits a long one, so keeping to Gmail's
    // limit is up to the caller.
    return performIgnoringAnswer(
        core_, jsonRequest("POST", core_->baseURL + "/messages/batchModify", accessToken, request.toJSON()));
}

Task<std::optional<GmailSendResponse>> GmailAPIClient::sendMessage(std::string messageText,
                                                                   std::optional<std::string> threadId,
                                                                   std::string accessToken) const {
    // A threadId places the mail in an existing conversation. An empty result from this task means
    // sent but with an unreadable answer, so it must not trigger another send.
    const SendRequest body{encodeRawMessage(messageText), std::move(threadId)};
    return sendAndRead(core_, "/messages/send", body.toJSON(), std::move(accessToken));
}

Task<GmailDraftWriteResponse> GmailAPIClient::saveDraft(std::string messageText, std::optional<std::string> threadId,
                                                        std::string method, std::string path,
                                                        std::string accessToken) const {
    const DraftWriteRequest body{DraftMessageRequest{encodeRawMessage(messageText), std::move(threadId)}};
    // Anything but "PUT" is sent as POST. To replace a draft, pass "PUT" with the path from
    // draftPath; to create one, "POST" with "/drafts".
    return saveDraftTask(core_, jsonRequest(method == "PUT" ? "PUT" : "POST", core_->baseURL + path, accessToken,
                                            body.toJSON()));
}

Task<std::optional<GmailSendResponse>> GmailAPIClient::sendDraft(std::string draftId, std::string accessToken) const {
    // Only the id is sent: the mail that goes out is the draft as Gmail has it, so changes must be
    // saved first.
    const nlohmann::json body = {{"id", std::move(draftId)}};
    return sendAndRead(core_, "/drafts/send", body.dump(), std::move(accessToken));
}

Task<void> GmailAPIClient::deletePath(std::string path, std::string accessToken) const {
    // path must begin with "/" and already be encoded, as draftPath returns it.
    return performIgnoringAnswer(core_, authorisedRequest("DELETE", core_->baseURL + path, accessToken));
}

Task<std::optional<std::string>> GmailAPIClient::findDraftID(std::string messageId, std::string accessToken) const {
    return findDraftIDTask(core_, std::move(messageId), std::move(accessToken));
}

Task<std::vector<GmailSendAsDTO>> GmailAPIClient::listSendAs(std::string accessToken) const {
    return listSendAsTask(core_, std::move(accessToken));
}

// The template bodies are in this source file, so other files can link only against the record
// types listed here. A new record needs a line for get and one for decode.
template Task<GmailProfile> GmailAPIClient::get<GmailProfile>(std::string, std::string) const;
template Task<GmailMessageListResponse> GmailAPIClient::get<GmailMessageListResponse>(std::string, std::string) const;
template Task<GmailHistoryListResponse> GmailAPIClient::get<GmailHistoryListResponse>(std::string, std::string) const;
template Task<GmailLabelDTO> GmailAPIClient::get<GmailLabelDTO>(std::string, std::string) const;
template Task<GmailLabelsListResponse> GmailAPIClient::get<GmailLabelsListResponse>(std::string, std::string) const;
template Task<GmailLabelCountsDTO> GmailAPIClient::get<GmailLabelCountsDTO>(std::string, std::string) const;
template Task<GmailMessageDTO> GmailAPIClient::get<GmailMessageDTO>(std::string, std::string) const;
template Task<GmailAttachmentResponse> GmailAPIClient::get<GmailAttachmentResponse>(std::string, std::string) const;
template Task<GmailThreadDTO> GmailAPIClient::get<GmailThreadDTO>(std::string, std::string) const;
template Task<GmailSendResponse> GmailAPIClient::get<GmailSendResponse>(std::string, std::string) const;
template Task<GmailSendAsListResponse> GmailAPIClient::get<GmailSendAsListResponse>(std::string, std::string) const;
template Task<GmailDraftListResponse> GmailAPIClient::get<GmailDraftListResponse>(std::string, std::string) const;
template Task<GmailDraftWriteResponse> GmailAPIClient::get<GmailDraftWriteResponse>(std::string, std::string) const;
template Task<RawResponse> GmailAPIClient::get<RawResponse>(std::string, std::string) const;
template GmailProfile GmailAPIClient::decode<GmailProfile>(std::string_view, std::string_view, long);
template GmailMessageListResponse GmailAPIClient::decode<GmailMessageListResponse>(std::string_view, std::string_view, long);
template GmailHistoryListResponse GmailAPIClient::decode<GmailHistoryListResponse>(std::string_view, std::string_view, long);
template GmailLabelDTO GmailAPIClient::decode<GmailLabelDTO>(std::string_view, std::string_view, long);
template GmailLabelsListResponse GmailAPIClient::decode<GmailLabelsListResponse>(std::string_view, std::string_view, long);
template GmailLabelCountsDTO GmailAPIClient::decode<GmailLabelCountsDTO>(std::string_view, std::string_view, long);
template GmailMessageDTO GmailAPIClient::decode<GmailMessageDTO>(std::string_view, std::string_view, long);
template GmailAttachmentResponse GmailAPIClient::decode<GmailAttachmentResponse>(std::string_view, std::string_view, long);
template GmailThreadDTO GmailAPIClient::decode<GmailThreadDTO>(std::string_view, std::string_view, long);
template GmailSendResponse GmailAPIClient::decode<GmailSendResponse>(std::string_view, std::string_view, long);
template GmailSendAsListResponse GmailAPIClient::decode<GmailSendAsListResponse>(std::string_view, std::string_view, long);
template GmailDraftListResponse GmailAPIClient::decode<GmailDraftListResponse>(std::string_view, std::string_view, long);
template GmailDraftWriteResponse GmailAPIClient::decode<GmailDraftWriteResponse>(std::string_view, std::string_view, long);
template RawResponse GmailAPIClient::decode<RawResponse>(std::string_view, std::string_view, long);

}  // namespace nalvo::gmail
