#include "gmail/GmailAPIClient.h"

#include "base/Tasks.h"
#include "gmail/DecodingError.h"
#include "support/LogCapture.h"
#include "support/StandInGmail.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nalvo::gmail {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::RecordedRequest;
using test::StandInGmail;
using test::TestAnswer;

// The word SECRET is what NoLogLineCarriesTheToken searches the log for, so a changed token must
// keep it, or that search would pass without proving anything.
constexpr const char* kToken = "ya29.SECRET-access-token";

// gtest builds a new fixture for each test, so queued answers, log lines and the clock do not
// carry over. Member order matters: the client is built from http and gmail, so both stand before
// it, and the scheduler stands last so that it is destroyed first, while the client and the server
// still exist.
class GmailAPIClientTest : public ::testing::Test {
protected:
    StandInGmail gmail;
    test::LogCapture logs;
    std::shared_ptr<HTTPClient> http = std::make_shared<HTTPClient>();
    // The client gets a lambda that reads this member when called, not a copy of its value, so a
    // test may change it after construction.
    Duration jitter = 250ms;
    GmailAPIClient client{http, gmail.baseURL(), [this] { return jitter; }};
    // Its clock moves when a test advances it, so waits of seconds cost no real time and due times
    // can be compared exactly.
    ManualScheduler scheduler;

    // A task started on the fixture's scheduler; its outcome outlives the test body.
    template <class T>
    struct Started {
        TaskHandle handle;
        std::shared_ptr<std::optional<TaskOutcome<T>>> outcome;
    };

    // Returns without waiting for the task, for tests that must act midway: move the clock, count
    // requests or cancel. The optional stays empty until the task ends; index 1 of the outcome
    // then means that it ended with an exception. The callback shares ownership of the slot and
    // can still write to it when the caller has dropped its own share.
    template <class T>
    Started<T> start(Task<T> task) {
        auto outcome = std::make_shared<std::optional<TaskOutcome<T>>>();
        TaskHandle handle = spawn<T>(scheduler, std::move(task),
                                     [outcome](TaskOutcome<T> result) { *outcome = std::move(result); });
        return {handle, outcome};
    }

    // Blocks until the task ends, then returns its value or lets its exception through. Tests also
    // use it for calls that are retried once, without advancing the clock themselves, so
    // runBlocking has to get past a back-off timer on its own.
    template <class T>
    T run(Task<T> task) {
        return runBlocking(scheduler, std::move(task));
    }

    // Runs a call that must fail and returns its exception.
    template <class T>
    std::exception_ptr failure(Task<T> task) {
        try {
            run(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        // ADD_FAILURE marks the test as failed and goes on. ASSERT macros return without a value,
        // so they cannot stand in a function that returns one.
        ADD_FAILURE() << "the call succeeded";
        return nullptr;
    }

    // An exception_ptr cannot be looked into directly, so it is rethrown and caught by type.
    // Another std::exception marks the test as failed and yields an invalidResponse error, so that
    // the caller's next checks still have an object to compare.
    GmailAPIError apiError(std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const GmailAPIError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a GmailAPIError: " << e.what();
        }
        return GmailAPIError::invalidResponse();
    }

    // Keeps logging order and drops other categories, so counts and positions in the tests refer
    // to the client's own lines.
    std::vector<std::string> gmailLines() const {
        std::vector<std::string> lines;
        for (const auto& line : logs.lines())
            if (line.category == "gmail")
                lines.push_back(line.message);
        return lines;
    }
};

// Every endpoint: one request with the right method, path, query and body. --------------

struct EndpointCase {
    const char* name;
    // One function type for calls with different results. The client parameter is a copy that is
    // gone once the lambda returns, while the task still has to run, so a task must hold by itself
    // whatever it needs.
    std::function<Task<void>(GmailAPIClient)> call;
    const char* method;
    std::string rawPath;  // under the base
    // Compared as text and still escaped, so the order of the parameters counts.
    std::string rawQuery;
    std::optional<json> body;  // nullopt: no body and no Content-Type
};

// Awaits a task and drops its value but lets its exception pass, so a failing call still fails
// through a table of Task<void>. The parameter is taken by value to make the coroutine own the
// task; a reference would dangle once the calling lambda returned.
Task<void> discard(auto task) { co_await std::move(task); }

TEST_F(GmailAPIClientTest, EachEndpointSendsItsRequest) {
    // Thread reads ask for a shorter list, without Reply-To, so their row spells out its own query
    // instead of using this one.
    const std::string metadataQuery =
        "format=metadata&metadataHeaders=From&metadataHeaders=To&metadataHeaders=Cc&metadataHeaders=Reply-To"
        "&metadataHeaders=Subject&metadataHeaders=Date&metadataHeaders=Message-ID&metadataHeaders=References";
    // A last member of {} is nullopt, which means that no body may be sent. A json{...} value is a
    // body that must be sent even where its lists are empty, as for importMessage with "labelIds":
    // [].
    const EndpointCase cases[] = {
        {"listLabels", [](GmailAPIClient c) { return discard(c.listLabels(kToken)); }, "GET", "/labels", "", {}},
        {"fetchLabelCounts", [](GmailAPIClient c) { return discard(c.fetchLabelCounts("INBOX", kToken)); }, "GET",
         "/labels/INBOX", "", {}},
        {"fetchLabelCounts escapes", [](GmailAPIClient c) { return discard(c.fetchLabelCounts("My Label/x", kToken)); },
         "GET", "/labels/My%20Label%2Fx", "", {}},
        {"listMessages inbox",
         [](GmailAPIClient c) { return discard(c.listMessages({"INBOX"}, std::nullopt, 100, std::nullopt, kToken)); },
         "GET", "/messages", "maxResults=100&labelIds=INBOX", {}},
        {"listMessages query and empty token",
         [](GmailAPIClient c) {
             // An empty page token still goes out as "pageToken=", while the empty query in the
             // next row leaves "q" out. The "+" in the search text has to become %2B, since
             // servers commonly read a plain "+" in a query as a space.
             return discard(c.listMessages({"INBOX", "UNREAD"}, "from:ann+news@x.com is:unread", 50, "", kToken));
         },
         "GET", "/messages",
         "maxResults=50&labelIds=INBOX&labelIds=UNREAD&q=from%3Aann%2Bnews%40x.com%20is%3Aunread&pageToken=", {}},
        {"listMessages empty query",
         [](GmailAPIClient c) { return discard(c.listMessages({}, "", 10, "next-2", kToken)); }, "GET", "/messages",
         "maxResults=10&pageToken=next-2", {}},
        {"fetchMessage metadata", [](GmailAPIClient c) { return discard(c.fetchMessage("m1", "metadata", kToken)); },
         "GET", "/messages/m1", metadataQuery, {}},
        {"fetchMessageMetadata", [](GmailAPIClient c) { return discard(c.fetchMessageMetadata("m1", kToken)); }, "GET",
         "/messages/m1", metadataQuery, {}},
        {"fetchMessage full", [](GmailAPIClient c) { return discard(c.fetchMessage("m1", "full", kToken)); }, "GET",
         "/messages/m1", "format=full", {}},
        {"fetchMessage id is one segment",
         [](GmailAPIClient c) { return discard(c.fetchMessage("a/b?c", "full", kToken)); }, "GET",
         "/messages/a%2Fb%3Fc", "format=full", {}},
        {"fetchThread", [](GmailAPIClient c) { return discard(c.fetchThread("t1", kToken)); }, "GET",
         "/threads/t1",
         "format=metadata&metadataHeaders=From&metadataHeaders=To&metadataHeaders=Cc&metadataHeaders=Subject"
         "&metadataHeaders=Date&metadataHeaders=Message-ID&metadataHeaders=References",
         {}},
        {"fetchComposeContext without body",
         [](GmailAPIClient c) { return discard(c.fetchComposeContext("m1", false, kToken)); }, "GET", "/messages/m1",
         metadataQuery, {}},
        {"fetchComposeContext with body",
         [](GmailAPIClient c) { return discard(c.fetchComposeContext("m1", true, kToken)); }, "GET", "/messages/m1",
         "format=full", {}},
        {"fetchFullMessage", [](GmailAPIClient c) { return discard(c.fetchFullMessage("m1", kToken)); }, "GET",
         "/messages/m1", "format=full", {}},
        {"fetchRawMessage", [](GmailAPIClient c) { return discard(c.fetchRawMessage("m1", kToken)); }, "GET",
         "/messages/m1", "format=raw", {}},
        {"fetchAttachment", [](GmailAPIClient c) { return discard(c.fetchAttachment("m1", "att 1", kToken)); }, "GET",
         "/messages/m1/attachments/att%201", "", {}},
        {"listHistory", [](GmailAPIClient c) { return discard(c.listHistory("12345", kToken)); }, "GET", "/history",
         "startHistoryId=12345&maxResults=500", {}},
        {"fetchProfile", [](GmailAPIClient c) { return discard(c.fetchProfile(kToken)); }, "GET", "/profile", "", {}},
        {"listSendAs", [](GmailAPIClient c) { return discard(c.listSendAs(kToken)); }, "GET", "/settings/sendAs", "",
         {}},
        {"findDraftID", [](GmailAPIClient c) { return discard(c.findDraftID("m1", kToken)); }, "GET", "/drafts",
         "maxResults=100", {}},
        {"createLabel",
         [](GmailAPIClient c) { return discard(c.createLabel("Nalvo/Snoozed", "labelHide", "hide", kToken)); }, "POST",
         "/labels", "",
         json{{"name", "Nalvo/Snoozed"}, {"labelListVisibility", "labelHide"}, {"messageListVisibility", "hide"}}},
        {"trashMessage", [](GmailAPIClient c) { return c.trashMessage("m1", kToken); }, "POST", "/messages/m1/trash",
         "", {}},
        {"untrashMessage", [](GmailAPIClient c) { return c.untrashMessage("m1", kToken); }, "POST",
         "/messages/m1/untrash", "", {}},
        {"importMessage", [](GmailAPIClient c) { return c.importMessage("UmF3", {}, "dateHeader", kToken); }, "POST",
         "/messages/import", "internalDateSource=dateHeader", json{{"raw", "UmF3"}, {"labelIds", json::array()}}},
        {"batchModify",
         [](GmailAPIClient c) { return c.batchModify(ModifyRequest{{"m1", "m2"}, {"STARRED"}, {}}, kToken); }, "POST",
         "/messages/batchModify", "",
         json{{"ids", {"m1", "m2"}}, {"addLabelIds", {"STARRED"}}, {"removeLabelIds", json::array()}}},
        {"sendMessage without thread",
         [](GmailAPIClient c) { return discard(c.sendMessage("Hi", std::nullopt, kToken)); }, "POST",
         "/messages/send", "", json{{"raw", "SGk"}}},
        {"sendMessage in thread", [](GmailAPIClient c) { return discard(c.sendMessage("Hi!", "t1", kToken)); },
         "POST", "/messages/send", "", json{{"raw", "SGkh"}, {"threadId", "t1"}}},
        {"saveDraft create",
         [](GmailAPIClient c) { return discard(c.saveDraft("Hi", std::nullopt, "POST", "/drafts", kToken)); }, "POST",
         "/drafts", "", json{{"message", {{"raw", "SGk"}}}}},
        {"saveDraft update",
         [](GmailAPIClient c) {
             // draftPath("r-1") gives "/drafts/r-1". The method argument decides between update
             // and create: PUT stays PUT, and the next row shows that PATCH goes out as POST.
             return discard(c.saveDraft("Hi", "t1", "PUT", GmailAPIClient::draftPath("r-1"), kToken));
         },
         "PUT", "/drafts/r-1", "", json{{"message", {{"raw", "SGk"}, {"threadId", "t1"}}}}},
        {"saveDraft other method posts",
         [](GmailAPIClient c) { return discard(c.saveDraft("Hi", std::nullopt, "PATCH", "/drafts", kToken)); },
         "POST", "/drafts", "", json{{"message", {{"raw", "SGk"}}}}},
        {"sendDraft", [](GmailAPIClient c) { return discard(c.sendDraft("r-1", kToken)); }, "POST", "/drafts/send", "",
         json{{"id", "r-1"}}},
        {"deletePath", [](GmailAPIClient c) { return c.deletePath(GmailAPIClient::draftPath("r 1"), kToken); },
         "DELETE", "/drafts/r%201", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the row before, so that the count of 1 below is about this call
        // alone and an extra request would show.
        gmail.server().clearRequests();
        run(c.call(client));
        // Held in a local because the reference to its first element is used down to the end of
        // the loop body.
        const auto requests = gmail.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest& request = requests.front();
        EXPECT_EQ(request.method, c.method);
        // The path is compared with its escapes in place: the id "My Label/x" must arrive as
        // "My%20Label%2Fx". Once decoded, its slash could not be told from a separator.
        EXPECT_EQ(request.rawPath, StandInGmail::path(c.rawPath));
        EXPECT_EQ(request.rawQuery, c.rawQuery);
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
        // Bodies are compared as parsed JSON, so key order and spacing do not matter here;
        // RequestBodiesKeepEveryKey checks exact text. A POST without a body, such as
        // trashMessage, must not announce a Content-Type either.
        if (c.body) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            EXPECT_EQ(json::parse(request.body), *c.body);
        } else {
            EXPECT_FALSE(request.header("Content-Type"));
            EXPECT_TRUE(request.body.empty());
        }
    }
}

// An id "." or ".." must not move the request to another path (URL parsers remove
// dot segments), so it goes out as "%2E" or "%2E%2E".
TEST_F(GmailAPIClientTest, DotIdsStayInTheirPathSegment) {
    using Call = std::function<Task<void>(GmailAPIClient, std::string)>;
    // One row for each place where an id enters a path. fetchAttachment has two rows, because its
    // message id and its attachment id each need escaping.
    const struct {
        const char* name;
        Call call;
        std::string path;  // "@" stands for the id
    } calls[] = {
        {"fetchLabelCounts", [](GmailAPIClient c, std::string id) { return discard(c.fetchLabelCounts(id, kToken)); },
         "/labels/@"},
        {"fetchMessage", [](GmailAPIClient c, std::string id) { return discard(c.fetchMessage(id, "full", kToken)); },
         "/messages/@"},
        {"fetchMessageMetadata",
         [](GmailAPIClient c, std::string id) { return discard(c.fetchMessageMetadata(id, kToken)); }, "/messages/@"},
        {"fetchThread", [](GmailAPIClient c, std::string id) { return discard(c.fetchThread(id, kToken)); },
         "/threads/@"},
        {"fetchComposeContext",
         [](GmailAPIClient c, std::string id) { return discard(c.fetchComposeContext(id, true, kToken)); },
         "/messages/@"},
        {"fetchFullMessage", [](GmailAPIClient c, std::string id) { return discard(c.fetchFullMessage(id, kToken)); },
         "/messages/@"},
        {"fetchRawMessage", [](GmailAPIClient c, std::string id) { return discard(c.fetchRawMessage(id, kToken)); },
         "/messages/@"},
        {"fetchAttachment message id",
         [](GmailAPIClient c, std::string id) { return discard(c.fetchAttachment(id, "a1", kToken)); },
         "/messages/@/attachments/a1"},
        {"fetchAttachment attachment id",
         [](GmailAPIClient c, std::string id) { return discard(c.fetchAttachment("m1", id, kToken)); },
         "/messages/m1/attachments/@"},
        {"trashMessage", [](GmailAPIClient c, std::string id) { return c.trashMessage(id, kToken); },
         "/messages/@/trash"},
        {"untrashMessage", [](GmailAPIClient c, std::string id) { return c.untrashMessage(id, kToken); },
         "/messages/@/untrash"},
        {"saveDraft update",
         [](GmailAPIClient c, std::string id) {
             // saveDraft and deletePath take a finished path, so what these two rows test is the
             // escaping done by draftPath.
             return discard(c.saveDraft("Hi", std::nullopt, "PUT", GmailAPIClient::draftPath(id), kToken));
         },
         "/drafts/@"},
        {"deletePath", [](GmailAPIClient c, std::string id) { return c.deletePath(GmailAPIClient::draftPath(id), kToken); },
         "/drafts/@"},
    };
    // Three dots are the counter-example: "..." is an ordinary segment to a URL parser, and since
    // dots are unreserved characters it stays as written.
    const std::pair<std::string, std::string> ids[] = {{".", "%2E"}, {"..", "%2E%2E"}, {"...", "..."}};
    for (const auto& c : calls) {
        for (const auto& [id, written] : ids) {
            SCOPED_TRACE(std::string(c.name) + " with " + id);
            gmail.server().clearRequests();
            try {
                run(c.call(client, id));
            } catch (const std::exception&) {
                // Only the request matters; the stand-in has no such message.
            }
            const auto requests = gmail.requests();
            // One request must go out for these ids too: the client escapes them and does not
            // refuse them.
            ASSERT_EQ(requests.size(), 1u);
            std::string expected = c.path;
            // Swaps the single character "@" for the written id: "/messages/@/trash" with ".."
            // becomes "/messages/%2E%2E/trash". A row without "@" would make find() return npos
            // and replace() throw std::out_of_range.
            expected.replace(expected.find('@'), 1, written);
            EXPECT_EQ(requests.front().rawPath, StandInGmail::path(expected));
        }
    }
}

TEST_F(GmailAPIClientTest, AnswersComeBackAsRecords) {
    gmail.answerJSON("GET", "/messages",
                     {{"messages", {StandInGmail::messageRef("m1", "t1"), StandInGmail::messageRef("m2", "t1")}},
                      {"nextPageToken", "p2"}});
    const auto page = run(client.listMessages({"INBOX"}, std::nullopt, 100, std::nullopt, kToken));
    EXPECT_EQ(page.messages, (std::vector<GmailMessageRef>{{"m1", "t1"}, {"m2", "t1"}}));
    EXPECT_EQ(page.nextPageToken, "p2");

    // The call above used up the queued page, so the same call now gets the default answer. It
    // must read as an empty page without a next token, not as an error.
    const auto empty = run(client.listMessages({"INBOX"}, std::nullopt, 100, std::nullopt, kToken));
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.nextPageToken);

    EXPECT_EQ(run(client.fetchProfile(kToken)), (GmailProfile{"ada@example.com", 42, 17, "1000"}));
    EXPECT_EQ(run(client.fetchAttachment("m1", "a1", kToken)), "hello");
    // The raw field is handed on still encoded, the form in which importMessage takes it, whereas
    // fetchAttachment above returns decoded bytes.
    EXPECT_EQ(run(client.fetchRawMessage("m1", kToken)), "U3ViamVjdDogSGkNCg0KSGVsbG8NCg");
    const auto sent = run(client.sendDraft("r-1", kToken));
    // The result is an optional that is empty when the answer cannot be decoded, so the test has
    // to stop here before it reads sent->id.
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id, "sent-1");
    const auto draft = run(client.saveDraft("x", std::nullopt, "PUT", "/drafts/r-9", kToken));
    EXPECT_EQ(draft.id, "r-9");
    EXPECT_EQ(draft.message.id, "draft-message-1");

    // The second message has neither labels nor payload. It must still come back in its place,
    // with a substitute subject, instead of failing the whole thread.
    gmail.answerJSON("GET", "/threads/t1",
                     {{"id", "t1"},
                      {"messages",
                       {{{"id", "m1"},
                         {"threadId", "t1"},
                         {"labelIds", {"INBOX"}},
                         {"payload", {{"headers", {{{"name", "Subject"}, {"value", "Hello"}}}}}}},
                        {{"id", "m2"}, {"threadId", "t1"}}}}});
    const auto thread = run(client.fetchThread("t1", kToken));
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0].gmailMessageId, "m1");
    EXPECT_EQ(thread[0].subject, "Hello");
    EXPECT_EQ(thread[1].subject, "(No subject)");
    // A thread answer without the "messages" key is an empty list, not a decoding error.
    gmail.answerJSON("GET", "/threads/t2", {{"id", "t2"}});
    EXPECT_TRUE(run(client.fetchThread("t2", kToken)).empty());
}

// Rate-limit back-off. ---------------------------------------------------------------------

TEST_F(GmailAPIClientTest, FourRateLimitsWaitOneTwoFourSecondsThenFail) {
    // The number in each body shows later that the error raised is the one from the fourth answer,
    // and that the log lines follow the attempts.
    for (int i = 1; i <= 4; ++i)
        gmail.answer("GET", "/profile", TestAnswer{429, "quota exhausted #" + std::to_string(i)});
    const auto started = start(client.fetchProfile(kToken));
    auto& outcome = *started.outcome;

    // The count each wait starts from is fixed, never read back: the retry that ends the
    // previous wait may already have reached the server.
    std::size_t sent = 0;
    // The base wait doubles from one second and the fixture's jitter of 250ms is added each time:
    // 1000 + 250, 2000 + 250, 4000 + 250. After the third wait comes the fourth and last request.
    for (const Duration wait : {Duration(1250ms), Duration(2250ms), Duration(4250ms)}) {
        ++sent;
        // Both conditions are needed. The count rises as soon as the server has the request, but
        // the due time can be read only after the client has also taken in the 429 and set its
        // timer.
        ASSERT_TRUE(scheduler.runUntil(
            [&] { return gmail.server().requestCount() == sent && scheduler.pendingTimerCount() == 1; }));
        EXPECT_EQ(*scheduler.nextTimerDue() - scheduler.clock().now(), wait);
        // Stops 1ms short to show that the timer does not fire early; the last 1ms then makes it
        // due. For the first wait that is 1249ms, then 1ms.
        scheduler.advance(wait - 1ms);
        EXPECT_EQ(gmail.server().requestCount(), sent) << "no request before the wait is over";
        scheduler.advance(1ms);
    }
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(gmail.server().requestCount(), 4u);
    // Guards the std::get<1> below, which would throw std::bad_variant_access if the call had
    // returned a value.
    ASSERT_EQ(outcome->index(), 1u);
    const GmailAPIError error = apiError(std::get<1>(*outcome));
    EXPECT_EQ(error.status(), 429);
    EXPECT_STREQ(error.what(), "Gmail API error 429: quota exhausted #4");
    // Attempts count from 0, so four requests end with attempt 3. The last 429 is logged like the
    // others although no wait follows it.
    EXPECT_EQ(gmailLines(), (std::vector<std::string>{
                                "GET /profile -> 429 attempt 0: quota exhausted #1",
                                "GET /profile -> 429 attempt 1: quota exhausted #2",
                                "GET /profile -> 429 attempt 2: quota exhausted #3",
                                "GET /profile -> 429 attempt 3: quota exhausted #4",
                            }));
}

TEST_F(GmailAPIClientTest, JitterIsAddedToTheWait) {
    // Set after the client was built and still used for the wait: 1000ms + 500ms = 1500ms.
    jitter = 500ms;
    gmail.rateLimit("GET", "/profile");
    // Keeps just the handle. The outcome slot stays alive through the share held by the callback.
    const TaskHandle handle = start(client.fetchProfile(kToken)).handle;
    ASSERT_TRUE(scheduler.runUntil([&] { return scheduler.pendingTimerCount() == 1; }));
    EXPECT_EQ(*scheduler.nextTimerDue() - scheduler.clock().now(), Duration(1500ms));
    scheduler.advance(1500ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return handle.isDone(); }));
    EXPECT_EQ(gmail.server().requestCount(), 2u);
}

// Status and body decide together. A 429 is retried, and so is a 403 whose body has one of two
// reason words in exact spelling, but "Units per minute" in the body rules a retry out for both.
// The server errors 500 and 503 are not retried either.
TEST_F(GmailAPIClientTest, WhichAnswersAreRetried) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool retried;
    };
    // The row "403 rate limit per minute" holds a reason word as well as the phrase, which shows
    // that the phrase wins.
    const Case cases[] = {
        {"429 whatever the body", 429, "", true},
        {"403 rateLimitExceeded", 403, StandInGmail::errorBody(403, "Rate Limit Exceeded", "rateLimitExceeded"), true},
        {"403 userRateLimitExceeded", 403,
         StandInGmail::errorBody(403, "User Rate Limit Exceeded", "userRateLimitExceeded"), true},
        {"403 other reason", 403, StandInGmail::errorBody(403, "Forbidden", "forbidden"), false},
        {"429 Units per minute", 429, "Quota exceeded for quota metric 'Queries' ... Units per minute per user",
         false},
        {"403 rate limit per minute", 403, "rateLimitExceeded: Units per minute", false},
        {"lower-case reason is not the reason", 403, "ratelimitexceeded", false},
        {"401", 401, StandInGmail::errorBody(401, "Invalid Credentials"), false},
        {"404", 404, StandInGmail::errorBody(404, "Requested entity was not found.", "notFound"), false},
        {"500", 500, "backend error", false},
        {"503", 503, "unavailable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gmail.server().clearRequests();
        logs.clear();
        gmail.answer("GET", "/profile", TestAnswer{c.status, c.body});
        if (c.retried) {
            EXPECT_EQ(run(client.fetchProfile(kToken)).emailAddress, "ada@example.com");
            EXPECT_EQ(gmail.server().requestCount(), 2u);
        } else {
            const GmailAPIError error = apiError(failure(client.fetchProfile(kToken)));
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.body(), c.body);
            EXPECT_EQ(gmail.server().requestCount(), 1u);
        }
        // One line in both branches: the answer with the error status is logged, the success after
        // a retry is not.
        EXPECT_EQ(gmailLines().size(), 1u);
    }
}

TEST_F(GmailAPIClientTest, ErrorDescriptionsAndRateLimitTest) {
    EXPECT_STREQ(GmailAPIError::httpError(500, "").what(), "Gmail API error 500: ");
    EXPECT_STREQ(GmailAPIError::invalidResponse().what(), "Gmail API returned an invalid response");
    // isRateLimited goes by status and reason and does not look for "Units per minute", so it is
    // true even for a 429 that the client does not retry. It says nothing about whether a retry
    // took place.
    EXPECT_TRUE(GmailAPIError::httpError(429, "Units per minute").isRateLimited());
    EXPECT_TRUE(GmailAPIError::httpError(403, "x userRateLimitExceeded").isRateLimited());
    EXPECT_FALSE(GmailAPIError::httpError(403, "forbidden").isRateLimited());
    EXPECT_FALSE(GmailAPIError::invalidResponse().isRateLimited());

    gmail.answer("GET", "/profile", TestAnswer{404, "Not Found"});
    EXPECT_STREQ(apiError(failure(client.fetchProfile(kToken))).what(), "Gmail API error 404: Not Found");
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this body cannot be shown as text. The
    // error and the log line both say "Unknown error" in its place and keep the status.
    gmail.answer("GET", "/profile", TestAnswer{502, "\xff\xfe bad bytes"});
    EXPECT_STREQ(apiError(failure(client.fetchProfile(kToken))).what(), "Gmail API error 502: Unknown error");
    EXPECT_EQ(gmailLines().back(), "GET /profile -> 502 attempt 0: Unknown error");
}

TEST_F(GmailAPIClientTest, ResponseLinesAreOneLineAndCut) {
    // Each line break becomes a space, the last one too, which is why the expected line ends in a
    // space.
    gmail.answer("POST", "/messages/batchModify", TestAnswer{400, "line one\nline two\n"});
    failure(client.batchModify(ModifyRequest{{"m1"}, {}, {"UNREAD"}}, kToken));
    // A 500 is not retried, so each of these calls uses up its one queued answer and adds one log
    // line.
    gmail.answer("GET", "/labels", TestAnswer{500, std::string(1000, 'x')});
    failure(client.listLabels(kToken));
    // 400 characters, not bytes: "é" is two bytes; a flag emoji is one character.
    std::string wide;
    // Each round adds 2 characters in 10 bytes: "é" has 2 bytes, the flag is two code points of 4
    // bytes each. Of the 600 characters the first 400 must stay, which is 200 rounds. A cut by
    // code points, 3 to a round, would end just after round 133, and a cut at 400 bytes after
    // round 40.
    for (int i = 0; i < 300; ++i)
        wide += "é\U0001F1EB\U0001F1F7";
    gmail.answer("GET", "/labels", TestAnswer{500, wide});
    failure(client.listLabels(kToken));

    const auto lines = gmailLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "POST /messages/batchModify -> 400 attempt 0: line one line two ");
    EXPECT_EQ(lines[1], "GET /labels -> 500 attempt 0: " + std::string(400, 'x'));
    std::string expectedWide;
    for (int i = 0; i < 200; ++i)
        expectedWide += "é\U0001F1EB\U0001F1F7";
    EXPECT_EQ(lines[2], "GET /labels -> 500 attempt 0: " + expectedWide);
}

// Cancellation. ----------------------------------------------------------------------------

TEST_F(GmailAPIClientTest, CancellingDuringABackOffWaitSendsNothingMore) {
    // More rate limits are queued than the test uses up, so that the call still has retries ahead
    // of it when it is cancelled in its second wait.
    gmail.rateLimit("GET", "/profile", 3);
    const auto started = start(client.fetchProfile(kToken));
    const TaskHandle handle = started.handle;
    auto& outcome = *started.outcome;
    ASSERT_TRUE(scheduler.runUntil([&] { return scheduler.pendingTimerCount() == 1; }));
    // Ends the first wait of 1s plus 250ms. The next condition then holds until the second request
    // is out and its own timer is set.
    scheduler.advance(1250ms);
    ASSERT_TRUE(scheduler.runUntil(
        [&] { return gmail.server().requestCount() == 2 && scheduler.pendingTimerCount() == 1; }));

    handle.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome->index(), 1u);
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    // The second wait would be over after 2250ms, so a timer left alive would fire within these
    // 10s and its request would raise the count.
    scheduler.advance(10s);
    EXPECT_EQ(gmail.server().requestCount(), 2u);
}

TEST_F(GmailAPIClientTest, CancellingDuringARequestAbortsTheTransfer) {
    TestAnswer slow{200, StandInGmail::profile().dump()};
    slow.delay = std::chrono::minutes(5);
    gmail.answer("GET", "/profile", slow);
    const auto started = start(client.fetchProfile(kToken));
    const TaskHandle handle = started.handle;
    auto& outcome = *started.outcome;
    // The cancel must come after the request has reached the server, or the test would show no
    // more than that an unstarted call can be dropped.
    ASSERT_TRUE(gmail.server().waitForRequests(1));

    handle.cancel();
    // The server holds its answer for minutes; finishing now means the transfer was aborted.
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    // A timeout of 0ms asks for the state right now: the server has not answered yet, so it was
    // not an answer that ended the task.
    EXPECT_FALSE(gmail.server().waitForAnswered(1, 0ms));
    // The background work behind the transfer has ended as well; the task did not just stop
    // waiting for it.
    EXPECT_EQ(scheduler.backgroundInFlight(), 0);
}

// Decoding and invalid answers. ----------------------------------------------------------

TEST_F(GmailAPIClientTest, UndecodableAnswerIsLoggedAndRaisedAsDecodingError) {
    // Valid JSON without messagesTotal, the key that the log line names. The 43 bytes include the
    // line break: 28 up to and including it, 15 after it.
    gmail.answer("GET", "/profile", TestAnswer{200, "{\"emailAddress\": \"a@x.com\",\n\"historyId\": 5}"});
    EXPECT_THROW(run(client.fetchProfile(kToken)), DecodingError);
    // A 204 counts as a success status, so the empty body goes on to the decoder and fails there
    // at byte 1 as invalid JSON, not as a GmailAPIError.
    gmail.answer("GET", "/profile", TestAnswer{204, ""});
    EXPECT_THROW(run(client.fetchProfile(kToken)), DecodingError);

    // Reads the unfiltered log, since level and category are checked here and lines of other
    // categories would count too.
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, log::Level::Error);
    EXPECT_EQ(lines[0].category, "gmail");
    EXPECT_EQ(lines[0].message,
              "decode GmailProfile /profile failed: key not found at messagesTotal (status 200, 43 bytes)");
    EXPECT_EQ(lines[1].message,
              "decode GmailProfile /profile failed: the answer is not valid JSON (at byte 1) (status 204, 0 bytes)");
}

// Message, thread, raw and attachment answers are mail: a failed decoding logs the
// endpoint, status, length and reason, never a byte of the answer.
TEST_F(GmailAPIClientTest, DecodeLinesCarryNoAnswerBytes) {
    // The bodies below put this text at or near the point where decoding fails. That is where a
    // leak is likely, because the text of nlohmann parse errors quotes what was last read.
    const std::string secret = "Dear Ann, the door code is 4711";
    // The bodies fail in two ways. Bare words or trailing text are not JSON at all, while an array
    // in the place of a string or an object is valid JSON of the wrong kind.
    const struct {
        const char* name;
        std::function<Task<void>(GmailAPIClient)> call;
        const char* endpoint;
        std::string body;
    } cases[] = {
        {"message, not JSON", [](GmailAPIClient c) { return discard(c.fetchFullMessage("m1", kToken)); },
         "/messages/m1", "\"" + secret + "\" trailing"},
        {"message, wrong kind", [](GmailAPIClient c) { return discard(c.fetchMessage("m1", "full", kToken)); },
         "/messages/m1", json{{"id", "m1"}, {"threadId", json::array({secret})}}.dump()},
        {"thread", [](GmailAPIClient c) { return discard(c.fetchThread("t1", kToken)); }, "/threads/t1",
         "{\"id\": \"t1\", \"messages\": [" + secret + "]}"},
        {"raw", [](GmailAPIClient c) { return discard(c.fetchRawMessage("m1", kToken)); }, "/messages/m1",
         "{\"raw\": " + secret + "}"},
        {"attachment", [](GmailAPIClient c) { return discard(c.fetchAttachment("m1", "a1", kToken)); },
         "/messages/m1/attachments/a1", "[\"" + secret + "\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        gmail.answer("GET", c.endpoint, TestAnswer{200, c.body});
        EXPECT_THROW(run(c.call(client)), DecodingError);
        const auto lines = gmailLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].find(std::string(" ") + c.endpoint + " failed: ") != std::string::npos) << lines[0];
        // The length is the size of the body in bytes as sent. Matching the end of the line also
        // shows that nothing follows it.
        EXPECT_TRUE(lines[0].ends_with("(status 200, " + std::to_string(c.body.size()) + " bytes)")) << lines[0];
        // Searches for single words, because a cut or partly quoted piece of the secret would be a
        // leak too.
        for (const char* word : {"Dear", "door", "4711"})
            EXPECT_EQ(lines[0].find(word), std::string::npos) << lines[0];
    }
}

// These answers are valid JSON that gets through decoding but holds nothing the call can return,
// so they raise a GmailAPIError of kind invalidResponse and not a DecodingError.
TEST_F(GmailAPIClientTest, AnswersLackingWhatTheCallNeedsAreInvalidResponses) {
    struct Case {
        const char* name;
        const char* endpoint;
        json answer;
        std::function<Task<void>(GmailAPIClient)> call;
    };
    // Base64 writes 3 bytes as 4 characters, so a last group may have 2 or 3 characters but not 1:
    // "aGVsb" has 5, and 5 mod 4 = 1. The last row would give "hello" if its CR and LF were
    // skipped; it must fail, so they are not.
    const Case cases[] = {
        {"empty raw", "/messages/m1", json{{"raw", ""}},
         [](GmailAPIClient c) { return discard(c.fetchRawMessage("m1", kToken)); }},
        {"attachment without data", "/messages/m1/attachments/a1", json{{"size", 0}},
         [](GmailAPIClient c) { return discard(c.fetchAttachment("m1", "a1", kToken)); }},
        {"attachment length leaves remainder 1", "/messages/m1/attachments/a1", json{{"data", "aGVsb"}},
         [](GmailAPIClient c) { return discard(c.fetchAttachment("m1", "a1", kToken)); }},
        {"attachment with a line break", "/messages/m1/attachments/a1", json{{"data", "aGVs\r\nbG8"}},
         [](GmailAPIClient c) { return discard(c.fetchAttachment("m1", "a1", kToken)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gmail.answerJSON("GET", c.endpoint, c.answer);
        EXPECT_EQ(apiError(failure(c.call(client))).kind(), GmailAPIError::Kind::invalidResponse);
    }
    // Without the key decoding itself fails, whereas the empty string in the table decodes and is
    // turned down afterwards.
    gmail.answerJSON("GET", "/messages/m1", json{{"id", "m1"}});
    EXPECT_THROW(run(client.fetchRawMessage("m1", kToken)), DecodingError) << "raw is required";
}

// After a 200 the mail has gone out, so an unreadable answer gives nullopt and a log line. An
// exception would look like a failed send and could lead the caller to send the mail again.
TEST_F(GmailAPIClientTest, SentMessageWithAnUndecodableAnswerIsStillSent) {
    gmail.answer("POST", "/messages/send", TestAnswer{200, "<html>ok</html>"});
    // Valid JSON, but an id alone is not enough for the decoder, so this ends like the HTML answer
    // above.
    gmail.answer("POST", "/drafts/send", TestAnswer{200, R"({"id": "s1"})"});
    EXPECT_EQ(run(client.sendMessage("Hi", std::nullopt, kToken)), std::nullopt);
    EXPECT_EQ(run(client.sendDraft("r-1", kToken)), std::nullopt);
    EXPECT_EQ(gmail.server().requestCount(), 2u) << "never sent twice";
    EXPECT_EQ(gmailLines().size(), 2u);
}

// Unlike the send calls, saveDraft returns a plain draft and has no empty result to give, so it
// throws. Unlike fetchProfile, it leaves no log line when decoding fails.
TEST_F(GmailAPIClientTest, DraftAnswerThatDoesNotDecodeFailsWithoutALogLine) {
    gmail.answer("POST", "/drafts", TestAnswer{200, R"({"id": "r-1"})"});
    EXPECT_THROW(run(client.saveDraft("Hi", std::nullopt, "POST", "/drafts", kToken)), DecodingError);
    EXPECT_TRUE(gmailLines().empty());
}

// Paging. ------------------------------------------------------------------------------------

json historyPage(const char* messageId, const char* historyId, std::optional<const char*> next) {
    // The page and its one record share the historyId, so a test can tell which page a value came
    // from.
    json page = {{"historyId", historyId},
                 {"history", {{{"id", historyId},
                               {"messagesAdded", {{{"message", StandInGmail::messageRef(messageId, "t")}}}}}}}};
    // The last page has no nextPageToken key at all, which is what ends the paging.
    if (next)
        page["nextPageToken"] = *next;
    return page;
}

TEST_F(GmailAPIClientTest, HistoryPagesAreJoinedInOrder) {
    gmail.answerJSON("GET", "/history", historyPage("m1", "101", "p2"));
    gmail.answerJSON("GET", "/history", historyPage("m2", "102", "p3"));
    gmail.answerJSON("GET", "/history", historyPage("m3", "103", std::nullopt));

    // Records are appended page by page and the result takes the historyId of the last page, 103.
    // Each request repeats the start id 100; only the page token changes.
    const auto changes = run(client.listHistory("100", kToken));

    std::vector<std::string> ids;
    for (const auto& record : changes.history)
        ids.push_back(record.messagesAdded->at(0).message.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(changes.historyId, "103");
    std::vector<std::string> queries;
    for (const auto& request : gmail.requests())
        queries.push_back(request.rawQuery);
    EXPECT_EQ(queries, (std::vector<std::string>{"startHistoryId=100&maxResults=500",
                                                 "startHistoryId=100&maxResults=500&pageToken=p2",
                                                 "startHistoryId=100&maxResults=500&pageToken=p3"}));
}

// The first page was read but must not be handed on, since a part of the records would pass for
// the full list of changes.
TEST_F(GmailAPIClientTest, HistoryFailsWholeWhenAPageFails) {
    gmail.answerJSON("GET", "/history", historyPage("m1", "101", "p2"));
    gmail.failWith("GET", "/history", 404, "Requested entity was not found.", "notFound");
    EXPECT_EQ(apiError(failure(client.listHistory("100", kToken))).status(), 404);
}

TEST_F(GmailAPIClientTest, PagingStopsOnARepeatedPageToken) {
    // "same" leads to page 2, and page 2 names it again, so following it could go on for ever. The
    // third page is queued to show that it is not fetched.
    gmail.answerJSON("GET", "/history", historyPage("m1", "101", "same"));
    gmail.answerJSON("GET", "/history", historyPage("m2", "102", "same"));
    gmail.answerJSON("GET", "/history", historyPage("m3", "103", std::nullopt));
    // What was read is not every change: the read fails rather than hand on page 2's point.
    EXPECT_THROW(run(client.listHistory("100", kToken)), GmailHistoryIncomplete);
    EXPECT_EQ(gmail.requestsTo("GET", "/history").size(), 2u);

    // A default answer repeats without end, so the token check alone stops this search: one
    // request without a token, one with "loop". Where the history read throws, the draft search
    // just reports that nothing was found.
    gmail.setDefaultJSON("GET", "/drafts",
                         {{"drafts", {{{"id", "r-1"}, {"message", StandInGmail::messageRef("other", "t")}}}},
                          {"nextPageToken", "loop"}});
    EXPECT_EQ(run(client.findDraftID("m1", kToken)), std::nullopt);
    EXPECT_EQ(gmail.requestsTo("GET", "/drafts").size(), 2u);
}

// The search compares the id of the message inside each draft but returns the id of the draft:
// "m1" is on page 2, in draft "r-2".
TEST_F(GmailAPIClientTest, FindDraftWalksThePages) {
    const auto draftPage = [](const char* draftId, const char* messageId, std::optional<const char*> next) {
        json page = {{"drafts", {{{"id", draftId}, {"message", StandInGmail::messageRef(messageId, "t")}}}}};
        if (next)
            page["nextPageToken"] = *next;
        return page;
    };
    gmail.answerJSON("GET", "/drafts", draftPage("r-1", "m0", "p2"));
    gmail.answerJSON("GET", "/drafts", draftPage("r-2", "m1", std::nullopt));
    EXPECT_EQ(run(client.findDraftID("m1", kToken)), "r-2");
    EXPECT_EQ(gmail.requests().back().rawQuery, "maxResults=100&pageToken=p2");

    gmail.server().clearRequests();
    // No draft matches this time, so both pages have to be read before the search may give
    // nullopt.
    gmail.answerJSON("GET", "/drafts", draftPage("r-1", "m0", "p2"));
    gmail.answerJSON("GET", "/drafts", draftPage("r-2", "M1", std::nullopt));
    EXPECT_EQ(run(client.findDraftID("m1", kToken)), std::nullopt) << "ids compare with case";
    EXPECT_EQ(gmail.server().requestCount(), 2u);
}

// Configuration and secrets. -----------------------------------------------------------------

// The rule itself is tested with base/ServiceAddress; here only that the client uses it.
TEST_F(GmailAPIClientTest, BaseAddressFollowsTheHTTPSOrLoopbackRule) {
    EXPECT_NO_THROW(GmailAPIClient(http, "http://127.1.2.3/gmail/v1/users/me"));
    EXPECT_NO_THROW(GmailAPIClient(http, "http://localhost:9/gmail/v1/users/me"));
    EXPECT_THROW(GmailAPIClient(http, "http://gmail.googleapis.com/gmail/v1/users/me"), std::invalid_argument);
    EXPECT_EQ(GmailAPIClient(http).baseURL(), "https://gmail.googleapis.com/gmail/v1/users/me");
}

// Goes through three ways to a log line: a rate limit that is retried, an answer that does not
// decode, and an error status.
TEST_F(GmailAPIClientTest, NoLogLineCarriesTheToken) {
    gmail.rateLimit("GET", "/labels", 1, 403, "userRateLimitExceeded");
    run(client.listLabels(kToken));
    gmail.answer("GET", "/profile", TestAnswer{200, "not json"});
    failure(client.fetchProfile(kToken));
    gmail.failWith("POST", "/messages/m1/trash", 404, "Requested entity was not found.", "notFound");
    failure(client.trashMessage("m1", kToken));

    // Counts the lines of all categories. Without this check the searches below would also pass on
    // an empty log.
    EXPECT_EQ(logs.lines().size(), 3u);
    EXPECT_FALSE(logs.contains("SECRET"));
    EXPECT_FALSE(logs.contains("Bearer"));
}

// Compares the exact text, including key order. Empty lists stay in the body as [], while an
// absent thread id takes its key with it.
TEST_F(GmailAPIClientTest, RequestBodiesKeepEveryKey) {
    EXPECT_EQ(ModifyRequest({{"m1"}, {}, {}}).toJSON(), R"({"ids":["m1"],"addLabelIds":[],"removeLabelIds":[]})");
    EXPECT_EQ(SendRequest({"SGk", std::nullopt}).toJSON(), R"({"raw":"SGk"})");
    EXPECT_EQ(ImportMessageBody({"SGk", {}}).toJSON(), R"({"raw":"SGk","labelIds":[]})");
    // In UTF-8 the text has 10 bytes, since "ü" and "ß" take two each. Nine bytes give 12
    // characters and the last one gives 2, so the result has 14, without "=" padding.
    EXPECT_EQ(GmailAPIClient::encodeRawMessage("Grüße ab"), "R3LDvMOfZSBhYg");
}

}  // namespace
}  // namespace nalvo::gmail
