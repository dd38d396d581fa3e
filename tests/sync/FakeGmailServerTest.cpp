/*
 * Checks a fake Gmail REST server and the generated mailboxes it can serve. The server tests put
 * messages into the in-process model directly, ask for them over real HTTP, and compare the JSON
 * answers with the ids the model returned. They share one fixture that owns the server and wraps
 * the token, the JSON parsing and the page walking. Faults are registered with the server before
 * the requests they are meant to hit, because they count occurrences. The last two tests need no
 * server: they fill bare models from a seeded generator or from corpus files and read them in
 * process.
 */
#include "support/MailboxGenerator.h"
#include "support/StatefulGmailServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <glib.h>

#include <atomic>
#include <set>
#include <thread>

namespace nalvo::test {
namespace {

using nlohmann::json;

std::string rawMessage(const std::string& subject, const std::string& date, const std::string& extraHeaders = "",
                       const std::string& body = "Hello there.\r\n", const std::string& from = "Anna <anna@example.org>") {
    return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\nMessage-ID: <" + subject + "." + date.substr(5, 2) + "@example.org>\r\n" + extraHeaders +
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// Pads the day to two digits so that they stay at offsets 5 and 6, where rawMessage reads them: 7
// gives "Mon, 07 Jan 2024 ...". A later day means newer mail, which the order checks rely on.
std::string dayDate(int day) {
    return "Mon, " + std::string(day < 10 ? "0" : "") + std::to_string(day) + " Jan 2024 10:00:00 +0000";
}

// googletest builds a new fixture for each test, so messages, faults and request counts never
// carry over from one test to the next.
class FakeGmailServerTest : public ::testing::Test {
protected:
    // Must stay above `model`: members are initialised in the order they are declared, and the
    // reference is taken from the finished server.
    StatefulGmailServer server;
    GmailMailboxModel& model = server.model();

    // Status -1 stands for no HTTP answer at all, for instance a dropped connection. An answer
    // with an empty body, such as a 204, leaves `body` a null JSON value.
    struct Answer {
        int status = 0;
        json body;
    };

    // Builds a new client for each call, so threads can each have their own. The default header
    // goes out with every request; a different token gets 401.
    httplib::Client client() {
        httplib::Client c(server.baseURL());
        c.set_default_headers({{"Authorization", "Bearer test-access-token"}});
        return c;
    }

    // Parses whatever body arrives, so one that is not JSON throws here. Tests that expect such a
    // body, or need response headers, use client() directly.
    Answer get(const std::string& pathAndQuery) {
        auto c = client();
        auto result = c.Get((std::string(StatefulGmailServer::kBasePath) + pathAndQuery).c_str());
        if (!result)
            return {-1, {}};
        return {result->status, result->body.empty() ? json() : json::parse(result->body)};
    }

    Answer post(const std::string& path, const json& body) {
        auto c = client();
        auto result = c.Post((std::string(StatefulGmailServer::kBasePath) + path).c_str(), body.dump(), "application/json");
        if (!result)
            return {-1, {}};
        return {result->status, result->body.empty() ? json() : json::parse(result->body)};
    }

    // Collects the ids of all pages in the order served. `query` is appended as it stands, so it
    // must start with "&" and already be percent-encoded. The limit of 100 pages ends the walk if
    // the server never stops handing out tokens.
    std::vector<std::string> listAll(const std::string& query, int pageSize) {
        std::vector<std::string> ids;
        std::string token;
        for (int page = 0; page < 100; ++page) {
            const auto answer = get("/messages?maxResults=" + std::to_string(pageSize) + query +
                                    (token.empty() ? "" : "&pageToken=" + token));
            // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which a
            // function returning a vector cannot do.
            EXPECT_EQ(answer.status, 200);
            // A search without matches leaves the "messages" key out, so a missing key counts as
            // an empty page.
            for (const auto& message : answer.body.value("messages", json::array()))
                ids.push_back(message["id"]);
            if (!answer.body.contains("nextPageToken"))
                break;
            token = answer.body["nextPageToken"];
        }
        return ids;
    }
};

TEST_F(FakeGmailServerTest, ListsNewestFirstInPagesWhoseTokensSurviveNewMail) {
    std::vector<std::string> inbox;
    for (int day = 1; day <= 25; ++day) {
        // Days 5, 10, 15, 20 and 25 go to SENT, which leaves 20 of the 25 messages in the inbox.
        const auto id = model.addMessage(rawMessage("m" + std::to_string(day), dayDate(day)),
                                         {{day % 5 == 0 ? "SENT" : "INBOX"}});
        if (day % 5 != 0)
            inbox.insert(inbox.begin(), id);  // newest first
    }
    auto first = get("/messages?maxResults=7&labelIds=INBOX");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(first.body["messages"].size(), 7u);
    EXPECT_EQ(first.body["messages"][0]["id"], inbox[0]);
    // The estimate counts all matches, 20, and not the 7 on this page.
    EXPECT_EQ(first.body["resultSizeEstimate"], 20);

    // New mail arriving between pages must neither repeat nor skip anything on later pages.
    model.addMessage(rawMessage("late", dayDate(28)), {{"INBOX"}});
    std::vector<std::string> rest;
    std::string token = first.body["nextPageToken"];
    while (true) {
        auto page = get("/messages?maxResults=7&labelIds=INBOX&pageToken=" + token);
        ASSERT_EQ(page.status, 200);
        for (const auto& message : page.body["messages"])
            rest.push_back(message["id"]);
        if (!page.body.contains("nextPageToken"))
            break;
        token = page.body["nextPageToken"];
    }
    // The first page took inbox[0] to inbox[6]; the other 13 come as pages of 7 and 6. A token
    // that was a plain offset of 7 would now start at inbox[6] again, since the late message moved
    // everything down by one.
    EXPECT_EQ(rest, std::vector<std::string>(inbox.begin() + 7, inbox.end()));

    // Several labelIds must all be present on a message. Nothing here is starred, so the answer
    // holds the estimate alone, without a "messages" key.
    EXPECT_EQ(get("/messages?labelIds=INBOX&labelIds=STARRED").body, json({{"resultSizeEstimate", 0}}));
    EXPECT_EQ(get("/messages?pageToken=garbage").status, 400);
}

TEST_F(FakeGmailServerTest, HistoryFollowsChangesAndAnswers404BelowTheKeptWindow) {
    const auto a = model.addMessage(rawMessage("a", dayDate(1)), {{"INBOX", "UNREAD"}});
    const auto b = model.addMessage(rawMessage("b", dayDate(2)), {{"INBOX"}});
    // Taken after both messages were added, so only the four changes below lie beyond it.
    const std::string start = get("/profile").body["historyId"];

    // Adding and removing labels in one call makes one history record that carries both lists.
    ASSERT_EQ(post("/messages/batchModify", {{"ids", {a}}, {"addLabelIds", {"STARRED"}}, {"removeLabelIds", {"UNREAD"}}}).status, 204);
    ASSERT_EQ(post("/messages/" + b + "/trash", json::object()).status, 200);
    model.deleteMessage(b);
    const auto c = model.addMessage(rawMessage("c", dayDate(3)), {{"INBOX"}});

    json records = json::array();
    std::string token;
    for (int page = 0; page < 10; ++page) {
        // One record per page makes the four changes span four pages, so the page tokens are
        // tested as well.
        const auto answer = get("/history?startHistoryId=" + start + "&maxResults=1" + (token.empty() ? "" : "&pageToken=" + token));
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body["historyId"], std::to_string(model.historyId()));
        for (const auto& record : answer.body["history"])
            records.push_back(record);
        if (!answer.body.contains("nextPageToken"))
            break;
        token = answer.body["nextPageToken"];
    }
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["labelsAdded"][0]["labelIds"], json({"STARRED"}));
    EXPECT_EQ(records[0]["labelsRemoved"][0]["labelIds"], json({"UNREAD"}));
    // The message inside a record shows its labels after the change: UNREAD is gone and STARRED is
    // there.
    EXPECT_EQ(records[0]["labelsAdded"][0]["message"]["labelIds"], json({"INBOX", "STARRED"}));
    EXPECT_EQ(records[1]["labelsAdded"][0]["message"]["labelIds"], json({"TRASH"}));  // trash leaves the inbox
    EXPECT_EQ(records[2]["messagesDeleted"][0]["message"]["id"], b);
    // A message that starts a conversation gives the thread its own id.
    EXPECT_EQ(records[3]["messagesAdded"][0]["message"], json({{"id", c}, {"threadId", c}, {"labelIds", {"INBOX"}}}));
    // A message reports the id of the last history record that touched it.
    EXPECT_EQ(get("/messages/" + a).body["historyId"], records[0]["id"]);

    const auto current = std::to_string(model.historyId());
    // The start id itself is excluded, so asking from the newest id finds nothing and the
    // "history" key is left out.
    EXPECT_FALSE(get("/history?startHistoryId=" + current).body.contains("history"));

    // Drops the records start+1 and start+2. Asking from `start` would need them, hence 404;
    // asking from start+2 needs only the two later ones, which are still kept.
    model.forgetHistoryThrough(std::stoull(start) + 2);
    EXPECT_EQ(get("/history?startHistoryId=" + start).status, 404);
    EXPECT_EQ(get("/history?startHistoryId=" + std::to_string(std::stoull(start) + 2)).body["history"].size(), 2u);
    EXPECT_EQ(get("/history").status, 400);
}

TEST_F(FakeGmailServerTest, ServesMetadataFullAndRawShapesWithLargeAttachmentsById) {
    // Stepping by 7 modulo 256 runs through every byte value, zero included, so an attachment that
    // was cut at a NUL or treated as text would not compare equal.
    std::string pdf(9000, '\0');
    for (std::size_t i = 0; i < pdf.size(); ++i)
        pdf[i] = static_cast<char>(i * 7);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pdf.data()), pdf.size());
    std::string pdfLines;
    // Wraps the base64 at the 76 characters MIME allows per line: 9000 bytes become 12000
    // characters, so 157 full lines and one of 68. `all` is a copy, which is why `encoded` can be
    // freed right after the loop.
    for (std::string all = encoded; !all.empty(); all = all.size() > 76 ? all.substr(76) : "")
        pdfLines += all.substr(0, 76) + "\r\n";
    g_free(encoded);
    const std::string raw =
        "From: Anna <anna@example.org>\r\nTo: me@example.com\r\nSubject: =?UTF-8?Q?Caf=C3=A9_figures?=\r\n"
        "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <fig@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
        "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
        "--inner\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "Don't <stop> & caf=C3=A9\r\n"
        "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Don&#39;t</p>\r\n--inner--\r\n"
        "--outer\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        pdfLines + "--outer--\r\n";
    const auto id = model.addMessage(raw, {{"INBOX"}});

    const auto full = get("/messages/" + id + "?format=full").body;
    // The Date header in milliseconds since the epoch, 1704103200 seconds times 1000, sent as a
    // string and not as a number.
    EXPECT_EQ(full["internalDate"], "1704103200000");
    EXPECT_EQ(full["sizeEstimate"], raw.size());
    // The snippet comes from the decoded plain text and is HTML-escaped; the accented letter stays
    // as UTF-8.
    EXPECT_EQ(full["snippet"], "Don&#39;t &lt;stop&gt; &amp; caf\u00e9");
    const auto& payload = full["payload"];
    // Part ids spell the path from the root, counted from 0: the root has an empty one, its second
    // child is "1", and the second child of its first child is "0.1".
    EXPECT_EQ(payload["partId"], "");
    EXPECT_EQ(payload["mimeType"], "multipart/mixed");
    // Headers keep the order of the message, and their values stay in encoded-word form.
    EXPECT_EQ(payload["headers"][2], json({{"name", "Subject"}, {"value", "=?UTF-8?Q?Caf=C3=A9_figures?="}}));
    ASSERT_EQ(payload["parts"].size(), 2u);
    EXPECT_EQ(payload["parts"][0]["mimeType"], "multipart/alternative");
    EXPECT_EQ(payload["parts"][0]["parts"][1]["partId"], "0.1");
    EXPECT_EQ(payload["parts"][0]["parts"][1]["mimeType"], "text/html");
    const auto plain = base64URLDecode(payload["parts"][0]["parts"][0]["body"]["data"].get<std::string>());
    ASSERT_TRUE(plain);
    // Compares only the beginning, so the line end after the text is left open.
    EXPECT_TRUE(plain->starts_with("Don't <stop> & caf\u00e9")) << *plain;
    const auto& attachment = payload["parts"][1];
    EXPECT_EQ(attachment["partId"], "1");
    EXPECT_EQ(attachment["filename"], "report.pdf");
    // The size is that of the decoded 9000 bytes, not of the 12000 base64 characters. The data is
    // left out here and has to be fetched by attachment id.
    EXPECT_EQ(attachment["body"]["size"], pdf.size());
    EXPECT_FALSE(attachment["body"].contains("data"));
    const std::string attachmentId = attachment["body"]["attachmentId"];
    const auto fetched = get("/messages/" + id + "/attachments/" + attachmentId).body;
    EXPECT_EQ(base64URLDecode(fetched["data"].get<std::string>()), pdf);

    // Asks for "subject" before "From" and in lower case: names match in any case, and the answer
    // follows the order of the message, not that of the request.
    const auto metadata = get("/messages/" + id + "?format=metadata&metadataHeaders=subject&metadataHeaders=From").body;
    EXPECT_FALSE(metadata["payload"].contains("parts"));
    EXPECT_FALSE(metadata["payload"].contains("body"));
    EXPECT_EQ(metadata["payload"]["headers"],
              json::parse(R"([{"name":"From","value":"Anna <anna@example.org>"},{"name":"Subject","value":"=?UTF-8?Q?Caf=C3=A9_figures?="}])"));
    EXPECT_EQ(metadata["labelIds"], json({"INBOX"}));

    const auto rawAnswer = get("/messages/" + id + "?format=raw").body;
    EXPECT_FALSE(rawAnswer.contains("payload"));
    // The raw form must give back the stored message byte for byte, line ends and attachment
    // included.
    EXPECT_EQ(base64URLDecode(rawAnswer["raw"].get<std::string>()), raw);

    EXPECT_EQ(get("/messages/" + id + "/attachments/nope").status, 404);
    EXPECT_EQ(get("/messages/nope?format=metadata").status, 404);
    EXPECT_EQ(get("/messages/" + id + "?format=bogus").status, 400);
}

TEST_F(FakeGmailServerTest, ThreadsRepliesByReferencesUnlessTheSubjectChanges) {
    const auto first = model.addMessage(rawMessage("plans", dayDate(1)));
    // Joins the first thread because In-Reply-To names its message and the subject matches once
    // "Re:" is set aside. `offTopic` refers to the same message under another subject and so
    // starts a thread of its own.
    const auto reply = model.addMessage(
        rawMessage("Re: plans", dayDate(2), "In-Reply-To: <plans.01@example.org>\r\n"), {{"INBOX"}});
    const auto offTopic = model.addMessage(rawMessage("other", dayDate(3), "References: <plans.01@example.org>\r\n"));
    EXPECT_EQ(*model.threadIdOf(reply), first);
    EXPECT_EQ(*model.threadIdOf(offTopic), offTopic);

    const auto thread = get("/threads/" + first + "?format=metadata&metadataHeaders=Subject").body;
    ASSERT_EQ(thread["messages"].size(), 2u);
    EXPECT_EQ(thread["messages"][0]["id"], first);  // oldest first
    EXPECT_EQ(thread["messages"][1]["payload"]["headers"], json::parse(R"([{"name":"Subject","value":"Re: plans"}])"));
    EXPECT_EQ(get("/threads/unknown").status, 404);
}

TEST_F(FakeGmailServerTest, AnswersTheQueryFormsTheClientSends) {
    const auto work = model.addUserLabel("Work Stuff");
    const auto inbox = model.addMessage(rawMessage("Quarterly", dayDate(1)), {{"INBOX", "UNREAD"}});
    const auto archived = model.addMessage(rawMessage("Archived", dayDate(2), "", "x", "Bob <bob@example.net>"), {{work, "STARRED"}});
    const auto sent = model.addMessage(rawMessage("Sent", dayDate(3)), {{"SENT"}});
    const auto trashed = model.addMessage(rawMessage("Trashed", dayDate(4)), {{"TRASH"}});
    const auto chat = model.addMessage(rawMessage("Chat", dayDate(5)), {{"CHAT"}});
    // Has no label at all, which puts it in the archive: that query describes mail by what it is
    // not in.
    const auto plain = model.addMessage(rawMessage("Plain", dayDate(6)));

    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> expected;
    };
    // Expected ids are newest first, so `plain` of day 6 comes before `archived` of day 2. A user
    // label is searched in lower case with a hyphen for the space, "Work Stuff" as "work-stuff".
    const Case cases[] = {
        {"archive", "-in:inbox -in:sent -in:drafts -in:trash -in:spam -in:chats", {plain, archived}},
        {"in inbox", "in:inbox", {inbox}},
        {"user label by search name", "label:work-stuff", {archived}},
        {"unread", "is:unread", {inbox}},
        {"starred", "is:starred", {archived}},
        {"message id", "rfc822msgid:<Sent.03@example.org>", {sent}},
        {"word over subject, any case", "quarTERLY", {inbox}},
        {"word over sender", "bob", {archived}},
        {"trash only when named", "in:trash", {trashed}},
        {"chats", "in:chats", {chat}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queries hold spaces, colons and angle brackets, so they must be encoded before they
        // go into the URL.
        EXPECT_EQ(listAll("&q=" + httplib::detail::encode_query_param(c.query), 2), c.expected);
    }

    // Added only after the query cases, whose inbox results it would change. It joins the thread
    // of `inbox`, so INBOX now counts two messages but one thread, with one unread of each.
    model.addMessage(rawMessage("Re: Quarterly", dayDate(7), "References: <Quarterly.01@example.org>\r\n"), {{"INBOX"}});
    const auto counts = get("/labels/INBOX").body;
    EXPECT_EQ(counts["messagesTotal"], 2);
    EXPECT_EQ(counts["messagesUnread"], 1);
    EXPECT_EQ(counts["threadsTotal"], 1);
    EXPECT_EQ(counts["threadsUnread"], 1);
    EXPECT_EQ(get("/labels/" + work).body["messagesTotal"], 1);
}

TEST_F(FakeGmailServerTest, DraftsAreWrittenReplacedAndSent) {
    const auto created = post("/drafts", {{"message", {{"raw", base64URLEncode(rawMessage("draft", dayDate(1)))}}}});
    ASSERT_EQ(created.status, 200);
    const std::string draftId = created.body["id"];
    const std::string firstMessage = created.body["message"]["id"];

    auto c = client();
    const json update = {{"message", {{"raw", base64URLEncode(rawMessage("draft v2", dayDate(2)))}}}};
    // Sent through the client because the fixture wraps only GET and POST.
    auto updated = c.Put((std::string(StatefulGmailServer::kBasePath) + "/drafts/" + draftId).c_str(), update.dump(), "application/json");
    ASSERT_TRUE(updated);
    const std::string secondMessage = json::parse(updated->body)["message"]["id"];
    // Replacing a draft keeps the draft id but gives it a new message, and the old message is
    // gone. Code that remembers a draft must therefore hold on to the draft id and read the
    // message id again.
    EXPECT_NE(secondMessage, firstMessage);
    EXPECT_FALSE(model.hasMessage(firstMessage));
    EXPECT_EQ(get("/drafts").body["drafts"][0]["message"]["id"], secondMessage);

    const auto sent = post("/drafts/send", {{"id", draftId}});
    // Sending uses the draft up: its message stays with the SENT label alone, the draft list is
    // empty, and a second send of the same id gets 404.
    EXPECT_EQ(sent.body["labelIds"], json({"SENT"}));
    EXPECT_FALSE(get("/drafts").body.contains("drafts"));
    EXPECT_EQ(post("/drafts/send", {{"id", draftId}}).status, 404);
}

TEST_F(FakeGmailServerTest, InjectsFaultsByPathAndOccurrenceAndChecksTheToken) {
    model.addMessage(rawMessage("a", dayDate(1)), {{"INBOX"}});
    // The number picks the occurrence: the first request passes, the second gets 429 with
    // Retry-After, and the third passes again. With std::nullopt instead, the fault is not tied to
    // one occurrence.
    server.addFault({"GET", "/messages", 2, GmailFaultAction::status, 429, "", {{"Retry-After", "1"}}});
    server.addFault({"GET", "/labels", std::nullopt, GmailFaultAction::malformedBody});
    server.addFault({"GET", "/profile", 1, GmailFaultAction::dropConnection});

    EXPECT_EQ(get("/messages").status, 200);
    auto c = client();
    auto limited = c.Get((std::string(StatefulGmailServer::kBasePath) + "/messages").c_str());
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "1");
    EXPECT_EQ(json::parse(limited->body)["error"]["code"], 429);
    EXPECT_EQ(get("/messages").status, 200);

    // Read without get(), whose json::parse would throw on this body.
    auto malformed = c.Get((std::string(StatefulGmailServer::kBasePath) + "/labels").c_str());
    ASSERT_TRUE(malformed);
    EXPECT_FALSE(json::accept(malformed->body));

    EXPECT_EQ(get("/profile").status, -1);  // the connection closed mid-answer
    EXPECT_EQ(get("/profile").status, 200);

    httplib::Client stranger(server.baseURL());
    stranger.set_default_headers({{"Authorization", "Bearer someone-else"}});
    EXPECT_EQ(stranger.Get((std::string(StatefulGmailServer::kBasePath) + "/profile").c_str())->status, 401);
    // Requests answered by a fault count too: 200, 429 and 200 make three.
    EXPECT_EQ(server.requestCount("GET", "/messages"), 3u);
}

TEST_F(FakeGmailServerTest, CountsEveryRequestInFlightSoAConcurrencyLimitCanBeChecked) {
    const auto id = model.addMessage(rawMessage("a", dayDate(1)), {{"INBOX"}});
    // The path ends in a slash so that it matches requests for single messages. Each of them is
    // held until releaseHeld().
    server.addFault({"GET", "/messages/", std::nullopt, GmailFaultAction::hold});
    constexpr int kClients = 12;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            // Each thread uses a client of its own, so no request waits for another on a shared
            // connection.
            auto c = client();
            auto result = c.Get((std::string(StatefulGmailServer::kBasePath) + "/messages/" + id + "?format=metadata").c_str());
            if (result && result->status == 200)
                ++succeeded;
        });
    // Releasing before all twelve have arrived could let early requests finish first and keep the
    // peak below twelve. EXPECT and not ASSERT: an early return would destroy threads not yet
    // joined, which ends the program, and would leave the held requests waiting.
    EXPECT_TRUE(server.waitUntil([](const auto& s) { return s.inFlight() == kClients; }));
    server.releaseHeld();
    for (auto& thread : clients)
        thread.join();
    EXPECT_EQ(succeeded, kClients);
    EXPECT_EQ(server.inFlight(), 0u);
    // The peak is remembered after the requests are done, so it can be read once the threads have
    // joined.
    EXPECT_EQ(server.maxInFlight(), std::size_t{kClients});
}

TEST(MailboxGeneratorTest, SameSeedGivesTheSameMailboxInSeveralCharsets) {
    GmailMailboxModel first;
    GmailMailboxModel second;
    MailboxGeneratorOptions options;
    options.messageCount = 300;
    const auto a = MailboxGenerator(42).populate(first, options);
    const auto b = MailboxGenerator(42).populate(second, options);
    ASSERT_EQ(a.messageIds.size(), 300u);
    ASSERT_EQ(a.messageIds, b.messageIds);
    std::set<std::string> charsets;
    for (std::size_t i = 0; i < a.messageIds.size(); ++i) {
        // Compares inside ASSERT_TRUE so that a failure names the message index and does not print
        // two whole raw messages.
        ASSERT_TRUE(first.rawOf(a.messageIds[i]) == second.rawOf(b.messageIds[i])) << "message " << i;
        ASSERT_EQ(first.labelIdsOf(a.messageIds[i]), second.labelIdsOf(b.messageIds[i]));
        const auto raw = *first.rawOf(a.messageIds[i]);
        for (const char* charset : {"iso-8859-1", "windows-1252", "iso-2022-jp", "utf-8"})
            if (raw.find(std::string("charset=") + charset) != std::string::npos)
                charsets.insert(charset);
        if (raw.find("charset=iso-2022-jp") != std::string::npos) {
            // ISO-2022-JP writes Japanese as escape sequences over 7-bit bytes, so the ideographic
            // full stop can appear in the snippet only if the body was decoded with its charset.
            const std::string snippet = (*first.messageJSON(a.messageIds[i], GmailMessageFormat::minimal))["snippet"];
            EXPECT_NE(snippet.find("\u3002"), std::string::npos) << snippet;  // decoded to UTF-8
        }
    }
    // All four charsets have to turn up among the 300 messages, or the decoding checks would cover
    // less than they seem to.
    EXPECT_EQ(charsets.size(), 4u);
    EXPECT_LT(first.threadIds().size(), 300u);  // replies joined their conversations
}

TEST(MailboxGeneratorTest, LoadsTheCorpusAndServesEveryMessageAsValidJSON) {
    GmailMailboxModel model;
    const auto fromMbox = loadMbox(model, corpusPath("mbox/content-length.mbox"), {{"INBOX"}});
    const auto fromFiles = loadEmlFiles(model, corpusPath("eml"));
    EXPECT_EQ(fromMbox.size(), 29u);  // every From_ line of the file starts one message
    EXPECT_GT(fromFiles.size(), 50u);
    for (const auto& ids : {fromMbox, fromFiles})
        for (const auto& id : ids)
            for (auto format : {GmailMessageFormat::full, GmailMessageFormat::metadata})
                EXPECT_NO_THROW(model.messageJSON(id, format)->dump()) << id;
    const auto first = model.messageJSON(fromMbox.front(), GmailMessageFormat::metadata);
    // The mbox From_ line only separates messages and must not be served as a header, so the list
    // starts with the first real one.
    EXPECT_EQ((*first)["payload"]["headers"][0]["name"], "Return-Path");
}

}  // namespace
}  // namespace nalvo::test
