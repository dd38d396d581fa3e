#pragma once

#include "support/TestServer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace nalvo::test {

// A scripted stand-in for the Gmail REST API on loopback. Endpoints are named by
// their path under the API base ("/messages", "/labels/INBOX"). Every endpoint the
// client uses answers something plausible by default (empty lists, a profile, a
// sent message); a test queues its own answers, failures and delays per endpoint.
class StandInGmail {
public:
    static constexpr std::string_view kBasePath = "/gmail/v1/users/me";

    StandInGmail();

    // What the client is built with: "http://127.0.0.1:<port>/gmail/v1/users/me".
    std::string baseURL() const;
    TestServer& server() { return server_; }

    // Full server path of an endpoint.
    static std::string path(std::string_view endpoint);

    // Queued answers, used once each in order before the endpoint's default.
    void answerJSON(std::string_view method, std::string_view endpoint, const nlohmann::json& body, int status = 200);
    void answer(std::string_view method, std::string_view endpoint, TestAnswer answer);
    // Replaces the endpoint's default answer.
    void setDefaultJSON(std::string_view method, std::string_view endpoint, const nlohmann::json& body);
    // Gmail-shaped error answers.
    void failWith(std::string_view method, std::string_view endpoint, int status, std::string_view message,
                  std::string_view reason = {});
    // `count` rate-limit answers: 429, or 403 with the reason in the body.
    void rateLimit(std::string_view method, std::string_view endpoint, int count = 1, int status = 429,
                   std::string_view reason = "rateLimitExceeded");

    static std::string errorBody(int status, std::string_view message, std::string_view reason = {});

    // Requests as received; `endpoint` filters by path under the base.
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view endpoint) const;

    // Canned records.
    static nlohmann::json profile(std::string_view email = "ada@example.com", std::string_view historyId = "1000");
    static nlohmann::json label(std::string_view id, std::string_view name, std::string_view type = "user");
    static nlohmann::json messageRef(std::string_view id, std::string_view threadId);
    static nlohmann::json sendResponse(std::string_view id, std::string_view threadId);
    static nlohmann::json draftWriteResponse(std::string_view draftId, std::string_view messageId,
                                             std::string_view threadId);

private:
    void installDefaults();

    TestServer server_;
};

}  // namespace nalvo::test
