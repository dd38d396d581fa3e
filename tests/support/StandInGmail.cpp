/*
 * Scripts Gmail's REST answers on a loopback server, so a mail client can be tested without the
 * real service. Tests queue answers and failures or set defaults by method and endpoint, and each
 * call turns the endpoint into a full path before handing it to the server. Fixed paths get their
 * defaults at construction; paths that hold an identifier go to one handler that picks the answer
 * by pattern. No mailbox is kept: a request changes nothing that a later answer shows.
 */
#include "support/StandInGmail.h"

#include "base/ASCIIText.h"

#include <regex>

namespace nalvo::test {

namespace {

TestAnswer jsonAnswer(const nlohmann::json& body, int status = 200) { return TestAnswer{status, body.dump()}; }

// An unlisted code falls back by range: 502 gives INTERNAL, 409 gives FAILED_PRECONDITION.
std::string statusName(int status) {
    switch (status) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 429: return "RESOURCE_EXHAUSTED";
    case 503: return "UNAVAILABLE";
    default: return status >= 500 ? "INTERNAL" : "FAILED_PRECONDITION";
    }
}

}  // namespace

StandInGmail::StandInGmail() { installDefaults(); }

std::string StandInGmail::baseURL() const { return server_.baseURL() + std::string(kBasePath); }

// Plain joining with no check: the endpoint must bring its own leading "/", as in "/messages",
// which gives "/gmail/v1/users/me/messages".
std::string StandInGmail::path(std::string_view endpoint) { return std::string(kBasePath) + std::string(endpoint); }

void StandInGmail::answerJSON(std::string_view method, std::string_view endpoint, const nlohmann::json& body,
                              int status) {
    answer(method, endpoint, jsonAnswer(body, status));
}

void StandInGmail::answer(std::string_view method, std::string_view endpoint, TestAnswer answer) {
    server_.enqueue(std::string(method), path(endpoint), std::move(answer));
}

void StandInGmail::setDefaultJSON(std::string_view method, std::string_view endpoint, const nlohmann::json& body) {
    server_.setFallback(std::string(method), path(endpoint), jsonAnswer(body));
}

void StandInGmail::failWith(std::string_view method, std::string_view endpoint, int status, std::string_view message,
                            std::string_view reason) {
    answer(method, endpoint, TestAnswer{status, errorBody(status, message, reason)});
}

void StandInGmail::rateLimit(std::string_view method, std::string_view endpoint, int count, int status,
                             std::string_view reason) {
    // Queues the failures one by one, so a count of 2 refuses two requests and lets the third
    // reach the default, if nothing else is queued. Zero or less queues nothing.
    for (int i = 0; i < count; ++i)
        failWith(method, endpoint, status, "Rate Limit Exceeded", reason);
}

// The "errors" list that carries the reason is added only when a reason is given. Its domain is
// "usageLimits" whatever the reason, also for the handler's "notFound".
std::string StandInGmail::errorBody(int status, std::string_view message, std::string_view reason) {
    nlohmann::json error = {{"code", status}, {"message", message}, {"status", statusName(status)}};
    if (!reason.empty())
        error["errors"] = nlohmann::json::array(
            {{{"message", message}, {"domain", "usageLimits"}, {"reason", reason}}});
    return nlohmann::json{{"error", error}}.dump(2);
}

// The path must match exactly: "/messages" does not bring in "/messages/abc", which has to be
// asked for with its identifier.
std::vector<RecordedRequest> StandInGmail::requestsTo(std::string_view method, std::string_view endpoint) const {
    std::vector<RecordedRequest> matching;
    const std::string fullPath = path(endpoint);
    for (auto& request : server_.requests())
        if (request.method == method && request.path == fullPath)
            matching.push_back(std::move(request));
    return matching;
}

// Both counts are fixed. The default history id equals the one in the default "/history" answer,
// so a client that starts from this profile finds nothing new.
nlohmann::json StandInGmail::profile(std::string_view email, std::string_view historyId) {
    return {{"emailAddress", email}, {"messagesTotal", 42}, {"threadsTotal", 17}, {"historyId", historyId}};
}

nlohmann::json StandInGmail::label(std::string_view id, std::string_view name, std::string_view type) {
    return {{"id", id}, {"name", name}, {"type", type}};
}

nlohmann::json StandInGmail::messageRef(std::string_view id, std::string_view threadId) {
    return {{"id", id}, {"threadId", threadId}};
}

nlohmann::json StandInGmail::sendResponse(std::string_view id, std::string_view threadId) {
    return {{"id", id}, {"threadId", threadId}, {"labelIds", {"SENT"}}};
}

nlohmann::json StandInGmail::draftWriteResponse(std::string_view draftId, std::string_view messageId,
                                                std::string_view threadId) {
    return {{"id", draftId}, {"message", {{"id", messageId}, {"threadId", threadId}}}};
}

void StandInGmail::installDefaults() {
    setDefaultJSON("GET", "/profile", profile());
    setDefaultJSON("GET", "/labels",
                   {{"labels", {label("INBOX", "INBOX", "system"), label("UNREAD", "UNREAD", "system")}}});
    // Empty listings leave out the list itself, so the client meets a missing "messages" key and
    // not an empty array.
    setDefaultJSON("GET", "/messages", {{"resultSizeEstimate", 0}});
    setDefaultJSON("GET", "/history", {{"historyId", "1000"}});
    setDefaultJSON("GET", "/drafts", {{"resultSizeEstimate", 0}});
    setDefaultJSON("GET", "/settings/sendAs",
                   {{"sendAs", {{{"sendAsEmail", "ada@example.com"}, {"isPrimary", true}, {"isDefault", true}}}}});
    setDefaultJSON("POST", "/labels", label("Label_1", "New label"));
    setDefaultJSON("POST", "/messages/send", sendResponse("sent-1", "thread-1"));
    setDefaultJSON("POST", "/messages/import", {{"id", "imported-1"}, {"threadId", "thread-1"}});
    // An explicit object, because a bare {} would become JSON null.
    setDefaultJSON("POST", "/messages/batchModify", nlohmann::json::object());
    setDefaultJSON("POST", "/drafts", draftWriteResponse("draft-1", "draft-message-1", "thread-1"));
    setDefaultJSON("POST", "/drafts/send", sendResponse("sent-1", "thread-1"));

    // Endpoints with an identifier in the path.
    server_.setHandler([](const RecordedRequest& request) -> std::optional<TestAnswer> {
        static const std::regex base("^/gmail/v1/users/me(/.*)$");
        std::smatch match;
        // Matched on the path as sent, so an escaped "/" stays inside its identifier.
        if (!std::regex_match(request.rawPath, match, base))
            return std::nullopt;
        // Kept as a named string because parts holds iterators into it, which id() reads after a
        // match.
        const std::string endpoint = match[1];
        // Each identifier is one non-empty run without "/": "/messages/a%2Fb" fits the message
        // pattern, and id(1) gives "a/b".
        static const std::regex trash("^/messages/([^/]+)/(trash|untrash)$");
        static const std::regex draft("^/drafts/([^/]+)$");
        static const std::regex labelCounts("^/labels/([^/]+)$");
        static const std::regex message("^/messages/([^/]+)$");
        static const std::regex attachment("^/messages/([^/]+)/attachments/([^/]+)$");
        static const std::regex thread("^/threads/([^/]+)$");
        std::smatch parts;
        // Valid only in the branch whose pattern has just matched, as every regex_match rewrites
        // parts.
        const auto id = [&](int n) { return percentDecodeLenient(parts[n].str()); };
        if (request.method == "POST" && std::regex_match(endpoint, parts, trash))
            return jsonAnswer({{"id", id(1)}, {"threadId", id(1)}});
        if (request.method == "PUT" && std::regex_match(endpoint, parts, draft))
            return jsonAnswer(draftWriteResponse(id(1), "draft-message-1", "thread-1"));
        // The one success in this handler without a JSON body: a 204 carries none.
        if (request.method == "DELETE" && std::regex_match(endpoint, parts, draft))
            return TestAnswer{204, "", "text/plain"};
        if (request.method == "GET" && std::regex_match(endpoint, parts, labelCounts))
            return jsonAnswer({{"id", id(1)}, {"messagesTotal", 0}, {"messagesUnread", 0},
                               {"threadsTotal", 0}, {"threadsUnread", 0}});
        if (request.method == "GET" && std::regex_match(endpoint, parts, message)) {
            nlohmann::json body = {{"id", id(1)}, {"threadId", id(1)}, {"labelIds", {"INBOX"}}};
            // The whole list is compared, so the raw text is added only when "format" appears once
            // with the value "raw".
            if (request.queryValues("format") == std::vector<std::string>{"raw"})
                body["raw"] = "U3ViamVjdDogSGkNCg0KSGVsbG8NCg";  // "Subject: Hi\r\n\r\nHello\r\n"
            return jsonAnswer(body);
        }
        if (request.method == "GET" && std::regex_match(endpoint, parts, attachment))
            return jsonAnswer({{"size", 5}, {"data", "aGVsbG8"}});  // "hello"
        if (request.method == "GET" && std::regex_match(endpoint, parts, thread))
            return jsonAnswer({{"id", id(1)}, {"messages", nlohmann::json::array()}});
        // Ends every unmatched path under the base with a 404. "/profile" would end here too, so
        // the fixed-path defaults depend on the server trying them before this handler.
        return TestAnswer{404, errorBody(404, "Requested entity was not found.", "notFound")};
    });
}

}  // namespace nalvo::test
