#pragma once

#include "base/Clock.h"
#include "base/Task.h"
#include "gmail/GmailAPIError.h"
#include "gmail/GmailRequestBodies.h"
#include "gmail/GmailWireRecords.h"
#include "gmail/MessageMetadata.h"
#include "gmail/HTTPClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::gmail {

// One page of a message list.
struct GmailMessagePage {
    std::vector<GmailMessageRef> messages;  // empty when the answer has none
    std::optional<std::string> nextPageToken;
};

// Every change since a history point, over all pages.
struct GmailHistoryChanges {
    std::vector<GmailHistoryRecord> history;
    std::string historyId;  // of the last page: the next starting point
};

// The history could not be read to its end (a page token came back again, or the
// pages never ended): what was read is not every change since the starting point.
class GmailHistoryIncomplete : public std::runtime_error {
public:
    GmailHistoryIncomplete() : std::runtime_error("Gmail's change history could not be read to its end") {}
};

// Every Gmail REST call goes through this client. A small value, copied freely:
// the shared HTTP transport, the base address and the back-off's random source.
//
// Each operation takes the account's access token last; callers fetch it just
// before the call. Operations are coroutines: run them inside a task. The HTTP
// exchange runs on a worker thread (cancelling the task aborts it at once) and the
// rate-limit waits run on the task's scheduler clock (cancelling wakes them with
// CancelledError). The client keeps no state between calls, so a copy may go away
// while its tasks still run.
//
// Failures: GmailAPIError (non-2xx answer, or an answer lacking what the operation
// needs), DecodingError (answer body not decodable as its record), NetworkError (no
// HTTP answer), CancelledError.
class GmailAPIClient {
public:
    static constexpr std::string_view kDefaultBaseURL = "https://gmail.googleapis.com/gmail/v1/users/me";
    static constexpr std::string_view kBasePath = "/gmail/v1/users/me";

    // The extra wait added to each back-off delay, uniform in [0, 0.5 s].
    using JitterSource = std::function<Duration()>;

    // Throws std::invalid_argument for a base address that is neither https nor
    // http on a loopback host (tests point the client at a stand-in server).
    explicit GmailAPIClient(std::shared_ptr<const HTTPClient> session,
                            std::string baseURL = std::string(kDefaultBaseURL), JitterSource jitter = {});

    const std::string& baseURL() const { return core_->baseURL; }

    // Request core ----------------------------------------------------------------

    // Sends the request (again, unchanged, after each rate-limit wait: 429, or 403
    // naming "rateLimitExceeded"/"userRateLimitExceeded", never when the body says
    // "Units per minute"; at most 4 requests) and returns the first 2xx body. Every
    // non-2xx answer is logged.
    Task<std::string> perform(HTTPRequest request) const;

    // GET of the URL with the bearer header, decoded as Record.
    template <class Record>
    Task<Record> get(std::string url, std::string accessToken) const;

    // POST of the URL; with a body, it is sent as application/json.
    Task<std::string> post(std::string url, std::string accessToken,
                           std::optional<std::string> body = std::nullopt) const;

    // Decodes an answer body; on failure logs one error line (record name, path,
    // reason, status and length, never the body's bytes) and rethrows the DecodingError.
    template <class Record>
    static Record decode(std::string_view body, std::string_view path, long status = 200);

    // Writes the response log line of a non-2xx answer; nothing for invalidResponse.
    static void logResponse(const HTTPRequest& request, const GmailAPIError& error, int attempt);

    // Base64url of the message's UTF-8 bytes with no "=" fill.
    static std::string encodeRawMessage(std::string_view messageText);

    // "/drafts/<id>" with the id percent-encoded, for saveDraft and deletePath.
    static std::string draftPath(std::string_view draftId);

    // Reading -------------------------------------------------------------------------

    Task<std::vector<GmailLabelDTO>> listLabels(std::string accessToken) const;
    Task<GmailLabelCountsDTO> fetchLabelCounts(std::string labelId, std::string accessToken) const;
    // Empty query: no "q" item. A present but empty page token is still sent.
    Task<GmailMessagePage> listMessages(std::vector<std::string> labelIds, std::optional<std::string> query,
                                        int pageSize, std::optional<std::string> pageToken,
                                        std::string accessToken) const;
    // format "metadata" asks for the headers the message mappings read.
    Task<GmailMessageDTO> fetchMessage(std::string messageId, std::string format, std::string accessToken) const;
    Task<GmailMessageDTO> fetchMessageMetadata(std::string messageId, std::string accessToken) const;
    Task<GmailMessageDTO> fetchMessageDTO(std::string url, std::string accessToken) const;
    // The raw text as received (base64url); an empty one is invalidResponse.
    // Fetch and map in one call.
    // `mappingTime` stands in for the date of a message that carries none (default: now).
    Task<std::vector<GmailMessageMetadata>> fetchThread(std::string threadId, std::string accessToken,
                                                        std::optional<Instant> mappingTime = std::nullopt) const;
    Task<GmailComposeContext> fetchComposeContext(std::string messageId, bool includeBody,
                                                  std::string accessToken) const;
    Task<GmailFullMessageDTO> fetchFullMessage(std::string messageId, std::string accessToken) const;
    Task<std::string> fetchRawMessage(std::string messageId, std::string accessToken) const;
    // The attachment's bytes; missing or undecodable data is invalidResponse.
    Task<std::string> fetchAttachment(std::string messageId, std::string attachmentId,
                                      std::string accessToken) const;
    // Pages by itself; a failing page fails the whole call, and paging that has to stop
    // early (a repeated page token, 1000 pages) throws GmailHistoryIncomplete.
    Task<GmailHistoryChanges> listHistory(std::string startHistoryId, std::string accessToken) const;
    Task<GmailProfile> fetchProfile(std::string accessToken) const;

    // Changes, drafts, sending --------------------------------------------------------

    Task<GmailLabelDTO> createLabel(std::string name, std::string labelListVisibility,
                                    std::string messageListVisibility, std::string accessToken) const;
    Task<void> trashMessage(std::string messageId, std::string accessToken) const;
    Task<void> untrashMessage(std::string messageId, std::string accessToken) const;
    Task<void> importMessage(std::string raw, std::vector<std::string> labelIds, std::string internalDateSource,
                             std::string accessToken) const;
    Task<void> batchModify(ModifyRequest request, std::string accessToken) const;
    // Once Gmail answered 2xx the message is sent: an answer that does not decode
    // is logged and gives nullopt, never a failure, so nobody sends it twice.
    Task<std::optional<GmailSendResponse>> sendMessage(std::string messageText, std::optional<std::string> threadId,
                                                       std::string accessToken) const;
    // method "PUT" updates (PUT to path); anything else creates (POST to path).
    Task<GmailDraftWriteResponse> saveDraft(std::string messageText, std::optional<std::string> threadId,
                                            std::string method, std::string path, std::string accessToken) const;
    // As sendMessage: a 2xx answer that does not decode gives nullopt.
    Task<std::optional<GmailSendResponse>> sendDraft(std::string draftId, std::string accessToken) const;
    // DELETE of baseURL + path (a path built with draftPath).
    Task<void> deletePath(std::string path, std::string accessToken) const;
    // The draft whose message has that id, paging through the draft list.
    Task<std::optional<std::string>> findDraftID(std::string messageId, std::string accessToken) const;
    Task<std::vector<GmailSendAsDTO>> listSendAs(std::string accessToken) const;

    struct Core {
        std::shared_ptr<const HTTPClient> session;
        std::string baseURL;
        JitterSource jitter;
    };

private:
    std::string messageURL(const std::string& messageId, const std::string& format) const;

    std::shared_ptr<const Core> core_;
};

}  // namespace nalvo::gmail
