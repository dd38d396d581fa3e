/*
 * Lets tests run mail actions of the state object against two Gmail test servers and compare what
 * the store holds with what Gmail holds. A request leaves the state object for the router,
 * `forward` picks the mailbox by its token, and the status and body come back the same way.
 * Messages are first added on the Gmail side and reach the store through a sync, after which the
 * helpers read both sides by Gmail id. Asynchronous work goes through `run`, which drives the
 * scheduler until the task has ended.
 */
#pragma once

#include "base/ManualScheduler.h"
#include "base/Task.h"
#include "gmail/AuthError.h"
#include "model/StableMessageID.h"
#include "support/StatefulGmailServer.h"
#include "sync/SyncService.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nalvo::state::testing {

// A state object over a real store and two accounts, each with its own stateful
// stand-in Gmail mailbox. The state object's one Gmail address is a router that
// hands every request to the mailbox whose token it carries, so each mailbox sees
// exactly its account's requests.
class MessageActionsFixture : public AppStateFixture {
protected:
    struct Mailbox {
        test::StatefulGmailServer server;
        model::MailAccount account;
        std::string token;
        // Raised for each message added; it gives the message its unique tag and its minute.
        int messages = 0;

        // The server gets the address before the body moves it into the account.
        Mailbox(std::string accessToken, std::string email) : server(accessToken, email), token(accessToken) {
            account.id = UUID::random();
            account.email = std::move(email);
            account.colorName = "blue";
        }
        test::GmailMailboxModel& model() { return server.model(); }
    };

    void SetUp() override {
        // The route is in place before the state object exists, so none of its requests can arrive
        // without one.
        gmailServer.setHandler([this](const test::RecordedRequest& request) { return forward(request); });
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL());
        // Kept before the dependencies are moved into the state object, so tests can still reach
        // the same preferences.
        preferences = dependencies.preferences;
        dependencies.accessTokens = [this](UUID id) { return tokenFor(id); };
        state = std::make_unique<AppState>(std::move(dependencies));
        std::vector<model::MailAccount> accounts;
        for (Mailbox* mailbox : {&a, &b}) {
            state->accountStore().upsertAccount(mailbox->account);
            accounts.push_back(mailbox->account);
        }
        nalvo::state::PropertyWriter::set(state->accountList().accounts, accounts);
    }

    // Being a coroutine, it delivers the missing-tokens error through the task, not to whoever
    // calls the function. The request is counted before that check, so failed ones are included.
    Task<std::string> tokenFor(UUID accountID) {
        ++tokenRequests[accountID];
        if (lostTokens.contains(accountID)) throw gmail::AuthError::missingTokens();
        co_return accountID == a.account.id ? a.token : b.token;
    }

    std::optional<test::TestAnswer> forward(const test::RecordedRequest& request) {
        const auto authorization = request.header("Authorization").value_or("");
        // Only the second mailbox's token is looked for; a request with any other token, or with
        // none, goes to the first.
        Mailbox& target = authorization == "Bearer " + b.token ? b : a;
        httplib::Client client("127.0.0.1", target.server.port());
        // Shorter than the 60 seconds `run` allows, so a mailbox that stops answering normally
        // shows up as a 502 and not as a task that never finished.
        client.set_read_timeout(std::chrono::seconds(30));
        httplib::Headers headers{{"Authorization", authorization}};
        // The raw path and query are passed on, so percent-encoding reaches the mailbox just as
        // the state object wrote it.
        std::string path = request.rawPath + (request.rawQuery.empty() ? "" : "?" + request.rawQuery);
        // A method other than the four named is sent as POST. Of the request's headers only the
        // authorization is forwarded, and bodies always go as JSON.
        auto send = [&]() -> httplib::Result {
            if (request.method == "GET") return client.Get(path, headers);
            if (request.method == "DELETE") return client.Delete(path, headers);
            if (request.method == "PUT") return client.Put(path, headers, request.body, "application/json");
            if (request.method == "PATCH") return client.Patch(path, headers, request.body, "application/json");
            return client.Post(path, headers, request.body, "application/json");
        };
        const httplib::Result result = send();
        // This covers a failed connection only. An error status from the mailbox is an answer too
        // and is passed on unchanged below.
        if (!result) return test::TestAnswer{502, "{}"};
        return test::TestAnswer{result->status, result->body};
    }

    // A plain message in `mailbox`, `minutes` after 2024-01-01 (else one minute
    // after the previous one); its Gmail id.
    std::string addMessage(Mailbox& mailbox, std::vector<std::string> labelIds,
                           std::optional<std::string> threadOf = std::nullopt) {
        const int n = ++mailbox.messages;
        const std::string tag = mailbox.token + "-" + std::to_string(n);
        const std::string raw = "From: Sender " + tag + " <" + tag + "@example.org>\r\nTo: " + mailbox.account.email +
                                "\r\nSubject: Message " + tag + "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
                                "Message-ID: <" + tag + "@example.org>\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\nBody " + tag + "\r\n";
        test::GmailAddOptions options;
        options.labelIds = std::move(labelIds);
        // `threadOf` names a message already in the mailbox, not a thread; its thread is looked up
        // here.
        if (threadOf) options.threadId = mailbox.model().threadIdOf(*threadOf);
        // The third message of a mailbox is dated 00:03 on 1 January 2024. The Date header in the
        // text is the same for all messages, so only this value sets them apart in time.
        options.internalDateMs = 1704067200000 + std::int64_t{n} * 60'000;
        return mailbox.model().addMessage(raw, options);
    }

    // A conversation of `labels.size()` messages, each with its own labels; the ids,
    // oldest first.
    std::vector<std::string> addConversation(Mailbox& mailbox, const std::vector<std::vector<std::string>>& labels) {
        std::vector<std::string> ids;
        // The first message is added without a thread, and each later one joins the thread of the
        // first.
        for (const auto& messageLabels : labels)
            ids.push_back(addMessage(mailbox, messageLabels, ids.empty() ? std::nullopt : std::optional(ids.front())));
        return ids;
    }

    // Turns a task into a plain call: the scheduler is driven until the outcome arrives, then the
    // value is returned or the task's own exception is thrown again, so a test can expect, for
    // example, an `AuthError` directly.
    template <class T>
    T run(Task<T> task) {
        std::optional<TaskOutcome<T>> outcome;
        spawn<T>(scheduler, std::move(task), [&](TaskOutcome<T> result) { outcome.emplace(std::move(result)); });
        if (!scheduler.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)))
            throw std::runtime_error("the task did not finish");
        if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
        if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(*outcome));
    }

    // Both inboxes synced into the store and the list rebuilt.
    void syncBoth() {
        for (Mailbox* mailbox : {&a, &b}) run(state->syncService().syncInbox(mailbox->account));
        state->mailboxList().reloadMailbox();
    }

    // Every message of the conversation stored, not only its inbox ones.
    void syncConversation(Mailbox& mailbox, const std::string& gmailId) {
        // The message must exist in the mailbox, since its thread id is dereferenced unchecked.
        run(state->syncService().syncThread(mailbox.account, *mailbox.model().threadIdOf(gmailId)));
        state->mailboxList().reloadMailbox();
    }

    // Throws with the Gmail id when the message is not stored, so a test stops at the cause and
    // not at an empty value later on.
    model::MailMessage stored(Mailbox& mailbox, const std::string& gmailId) {
        auto message = state->messageStore().fetchMessage(model::stableMessageID(mailbox.account.id, gmailId));
        if (!message) throw std::runtime_error("not stored: " + gmailId);
        return *message;
    }
    // Label order carries no meaning here, so both sides are sorted before they are compared.
    static std::vector<std::string> sorted(std::vector<std::string> labels) {
        std::ranges::sort(labels);
        return labels;
    }
    std::vector<std::string> storedLabels(Mailbox& mailbox, const std::string& gmailId) {
        return sorted(stored(mailbox, gmailId).labelIds);
    }
    // A message Gmail does not have gives an empty list, the same as one without labels, whereas
    // `storedLabels` throws for a message that is not stored.
    std::vector<std::string> gmailLabels(Mailbox& mailbox, const std::string& gmailId) {
        return sorted(mailbox.model().labelIdsOf(gmailId).value_or(std::vector<std::string>{}));
    }

    // The listed conversation holding that message.
    model::MailThread listedThread(Mailbox& mailbox, const std::string& gmailId) {
        // The id is derived from the account and the Gmail id together, so equal Gmail ids in the
        // two mailboxes are not confused.
        const UUID id = model::stableMessageID(mailbox.account.id, gmailId);
        for (const auto& thread : state->mailboxList().threads.get())
            for (const auto& message : thread.messages)
                if (message.id == id) return thread;
        throw std::runtime_error("not listed: " + gmailId);
    }
    bool isListed(Mailbox& mailbox, const std::string& gmailId) {
        try {
            listedThread(mailbox, gmailId);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    std::vector<nlohmann::json> batchModifies(Mailbox& mailbox) {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : mailbox.server.requests())
            if (request.method == "POST" && request.path.ends_with("/messages/batchModify"))
                bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }
    // Token counts are reset along with the requests, so both describe what happened since the
    // same moment.
    void clearRequests() {
        for (Mailbox* mailbox : {&a, &b}) mailbox->server.clearRequests();
        tokenRequests.clear();
    }

    // A history sync of both accounts leaves every stored message with exactly
    // Gmail's labels: nothing the actions wrote locally drifted from Gmail.
    void expectStoreMatchesGmail() {
        for (Mailbox* mailbox : {&a, &b}) {
            SCOPED_TRACE(mailbox->account.email);
            run(state->syncService().syncInbox(mailbox->account));
            // Walks the stored messages only; one that Gmail has and the store lacks is not
            // reported here.
            for (const auto& gmailId : state->messageStore().gmailMessageIds(mailbox->account.id)) {
                SCOPED_TRACE(gmailId);
                // Checked first because `gmailLabels` cannot tell a missing message from one
                // without labels. A failure ends this function, so the remaining messages and
                // accounts go unchecked.
                ASSERT_TRUE(mailbox->model().hasMessage(gmailId));
                EXPECT_EQ(storedLabels(*mailbox, gmailId), gmailLabels(*mailbox, gmailId));
            }
        }
    }

    // The two tokens must differ, as the router has nothing else to tell the mailboxes apart.
    Mailbox a{"token-a", "a@example.com"};
    Mailbox b{"token-b", "b@example.com"};
    std::map<UUID, int> tokenRequests;
    // A test puts an account's id in here to make its token requests fail; `clearRequests` leaves
    // the set as it is.
    std::set<UUID> lostTokens;
};

}  // namespace nalvo::state::testing
