/*
 * Gives store tests ready-made accounts, labels and messages and a database to put them in. The
 * make functions only build values in memory, with dates counted in seconds from one base instant;
 * StoreFixture opens a database file in a temporary folder and lays both stores over it. Its side
 * connection reads and writes the same file past the stores.
 */
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/Instant.h"
#include "base/UUID.h"
#include "model/MailAccount.h"
#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "model/StableMessageID.h"
#include "store/AccountStore.h"
#include "store/Connection.h"
#include "store/Database.h"
#include "store/MessageFilter.h"
#include "store/MessageStore.h"
#include "support/TempDir.h"

namespace nalvo::store::test {

// 2025-03-01T00:00:00Z plus the given seconds.
inline Instant at(std::int64_t seconds) { return Instant::fromUnixMilliseconds((1740787200LL + seconds) * 1000); }

inline model::MailAccount makeAccount(const std::string& email, std::int64_t createdSeconds = 0) {
    model::MailAccount account;
    // Random, so two accounts made with the same address are still different accounts.
    account.id = UUID::random();
    account.email = email;
    account.colorName = "blue";
    account.createdAt = at(createdSeconds);
    return account;
}

inline model::MailLabel makeLabel(const UUID& accountId, const std::string& gmailLabelId,
                                  const std::string& name = {}) {
    model::MailLabel label;
    label.id = UUID::random();
    label.accountId = accountId;
    label.gmailLabelId = gmailLabelId;
    label.name = name.empty() ? gmailLabelId : name;
    // Set for every label made here, including ids such as "Label_1".
    label.type = "system";
    return label;
}

inline model::MailMessage makeMessage(const UUID& accountId, const std::string& gmailId,
                                      std::vector<std::string> labelIds = {}, std::int64_t seconds = 0) {
    model::MailMessage message;
    // Derived from account and Gmail id, so building a message again from the same pair addresses
    // the same stored row.
    message.id = model::stableMessageID(accountId, gmailId);
    message.accountId = accountId;
    message.gmailMessageId = gmailId;
    message.gmailThreadId = "t-" + gmailId;
    message.subject = "Subject " + gmailId;
    message.senderEmail = "sender@example.com";
    message.snippet = "snippet";
    // Both dates start out equal; a test that cares which one is used has to change one of them.
    message.date = at(seconds);
    message.internalDate = at(seconds);
    message.labelIds = std::move(labelIds);
    message.lastFetchedAt = at(10'000);
    return message;
}

// The planner's steps for a statement with its arguments, one per line.
inline std::string queryPlan(Connection& connection, const Query& query) {
    auto plan = connection.prepare("EXPLAIN QUERY PLAN " + query.sql);
    int index = 0;
    for (const auto& argument : query.arguments)
        std::visit([&](const auto& value) { plan.bind(++index, value); }, argument);
    // Column 3 of SQLite's EXPLAIN QUERY PLAN output is the readable detail text.
    std::string steps;
    while (plan.step()) steps += plan.text(3) + "\n";
    return steps;
}

// A real database file in a temp folder with both stores over it.
struct StoreFixture {
    // Declaration order matters: the file needs the folder, the database the file and the stores
    // the database. Destruction runs the other way, so the folder goes last.
    nalvo::test::TempDir dir;
    std::filesystem::path file = dir / "nalvo.sqlite";
    std::shared_ptr<Database> db = std::make_shared<Database>(file);
    AccountStore accounts{db};
    MessageStore messages{db};

    // A second connection to the same file, for rows the stores never write.
    // Foreign keys stay off on it.
    std::unique_ptr<Connection> side() const { return std::make_unique<Connection>(file); }

    model::MailAccount addAccount(const std::string& email, std::int64_t createdSeconds = 0) {
        auto account = makeAccount(email, createdSeconds);
        accounts.upsertAccount(account);
        return account;
    }

    // Reads through a new connection, so it sees committed rows only. The statement must yield a
    // row with a number first, as SELECT COUNT(*) does.
    std::int64_t count(const std::string& sql) const {
        auto connection = side();
        auto select = connection->prepare(sql);
        select.step();
        return select.integer(0);
    }
};

}  // namespace nalvo::store::test
