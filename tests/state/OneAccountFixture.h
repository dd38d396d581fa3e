/*
 * Gives a test one account whose mail starts on the test server and reaches the local store
 * through an inbox sync. The usual order is add, syncInbox, then stored, which throws for a Gmail
 * id that has not been synced.
 */
#pragma once

#include "SyncStateFixture.h"

#include "model/StableMessageID.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nalvo::state::testing {

// One account, me@example.com, over the stand-in Gmail: messages added a minute apart,
// an inbox sync, and the stored record of a Gmail id.
class OneAccountFixture : public SyncStateFixture {
protected:
    void SetUp() override {
        make();
        account = addAccount("me@example.com");
    }

    std::string add(const std::string& raw, std::vector<std::string> labels = {"INBOX"},
                    std::optional<std::string> thread = {}) {
        test::GmailAddOptions options;
        options.labelIds = std::move(labels);
        options.threadId = std::move(thread);
        // The counter goes up before it is used, so each call gets a date one minute later than
        // the last.
        options.internalDateMs = 1704067200000 + std::int64_t{++counter} * 60'000;
        return server.model().addMessage(raw, options);
    }

    void syncInbox() {
        run(state->mailSync().syncAllInboxes());
        state->mailboxList().reloadMailbox();
        // Drops the requests the sync made, so later request checks see just the test's own.
        server.clearRequests();
    }

    model::MailMessage stored(const std::string& gmailId) const {
        auto message = state->messageStore().fetchMessage(model::stableMessageID(account.id, gmailId));
        if (!message) throw std::logic_error("not stored: " + gmailId);
        return *message;
    }

    model::MailAccount account;
};

}  // namespace nalvo::state::testing
