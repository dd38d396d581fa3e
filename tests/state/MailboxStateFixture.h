#pragma once

#include "model/StableMessageID.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace nalvo::state::testing {

struct Flags {
    bool unread = false;
    bool starred = false;
    bool attachments = false;
};

// A state object over a real store holding two accounts (plus a third left out of
// the unified inbox), each with the system labels, the four category labels and
// one nested user label.
class MailboxStateFixture : public AppStateFixture {
protected:
    void SetUp() override {
        make();
        alice = addAccount("alice@example.com");
        bob = addAccount("Bob@Example.com");
        carol = addAccount("carol@example.com", false);
    }

    // Builds the state object again over the same folder with `adjust` applied to
    // its dependencies; the accounts stay in view.
    void remake(const std::function<void(AppState::Dependencies&)>& adjust) {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL(), preferences);
        adjust(dependencies);
        auto accounts = state->accountList().accounts.get();
        scheduler.cancelAndDrain();
        state.reset();
        state = std::make_unique<AppState>(std::move(dependencies));
        nalvo::state::PropertyWriter::set(state->accountList().accounts, accounts);
    }

    model::MailAccount addAccount(const std::string& email, bool unified = true) {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = email;
        account.colorName = "blue";
        account.includeInUnifiedInbox = unified;
        account.sortOrder = static_cast<std::int64_t>(state->accountList().accounts.get().size());
        state->accountStore().upsertAccount(account);
        std::vector<model::MailLabel> labels;
        for (std::string id : {"INBOX", "UNREAD", "STARRED", "IMPORTANT", "DRAFT", "SENT", "TRASH", "SPAM",
                               "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES", "CATEGORY_FORUMS"}) {
            labels.push_back(label(account.id, id, id, "system"));
        }
        labels.push_back(label(account.id, "Label_7", "Work/Projects", "user"));
        state->messageStore().replaceLabels(labels, account.id);
        nalvo::state::PropertyWriter::modify(state->accountList().accounts,
                                             [&](auto& list) { list.push_back(account); });
        return account;
    }

    static model::MailLabel label(const UUID& accountID, const std::string& id, const std::string& name,
                                  const std::string& type) {
        model::MailLabel result;
        result.id = UUID::random();
        result.accountId = accountID;
        result.gmailLabelId = id;
        result.name = name;
        result.type = type;
        return result;
    }

    // Stores a message of `thread` dated `minute` minutes into the test day.
    model::MailMessage put(const model::MailAccount& account, const std::string& gmailID, const std::string& thread,
                           std::vector<std::string> labels, std::int64_t minute, Flags flags = {}) {
        model::MailMessage message;
        message.id = model::stableMessageID(account.id, gmailID);
        message.accountId = account.id;
        message.gmailMessageId = gmailID;
        message.gmailThreadId = thread;
        message.subject = "Subject " + gmailID;
        message.senderEmail = "sender@example.com";
        message.snippet = "snippet of " + gmailID;
        message.date = Instant::fromUnixMilliseconds((1767225600LL + minute * 60) * 1000);
        message.internalDate = message.date;
        message.isUnread = flags.unread;
        message.isStarred = flags.starred;
        message.hasAttachments = flags.attachments;
        if (flags.unread) labels.push_back("UNREAD");
        if (flags.starred) labels.push_back("STARRED");
        message.labelIds = std::move(labels);
        message.lastFetchedAt = message.date;
        state->messageStore().upsertMessage(message);
        return message;
    }

    // Runs the local search of the current query to its end (it matches off the main thread).
    void runLocalSearch() {
        state->search().runLocalSearch();
        finishLocalSearch();
    }
    // A snapshot still being read runs the search when it arrives.
    void finishLocalSearch() {
        ASSERT_TRUE(scheduler.runUntil([&] {
            const auto& read = state->search().searchSnapshotTask.get();
            const auto& task = state->search().localSearchTask.get();
            return (!read || read->isDone()) && (!task || task->isDone());
        }));
    }

    std::vector<std::string> threadIDs(const std::vector<model::MailThread>& threads) const {
        std::vector<std::string> ids;
        for (const auto& thread : threads) ids.push_back(thread.id);
        return ids;
    }

    static std::string key(const model::MailAccount& account, const std::string& thread) {
        return model::MailThread::conversationKey(account.id, thread);
    }

    model::MailAccount alice;
    model::MailAccount bob;
    model::MailAccount carol;
};

}  // namespace nalvo::state::testing
