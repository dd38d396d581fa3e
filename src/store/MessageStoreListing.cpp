#include "store/MessageStore.h"

#include <variant>

#include "store/Database.h"

namespace nalvo::store {

using model::MailMessage;

namespace {

void bindArguments(Statement& statement, const std::vector<Query::Argument>& arguments) {
    int index = 0;
    for (const auto& argument : arguments) std::visit([&](const auto& value) { statement.bind(++index, value); }, argument);
}

}  // namespace

std::vector<MailMessage> MessageStore::fetchMessages(const MessageFilter& filter, std::int64_t limit) const {
    auto query = listingQuery(filter, limit);
    if (!query) return {};
    return db_->read([&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto select = connection.prepare(query->sql);
        bindArguments(select, query->arguments);
        while (select.step())
            if (auto message = messageWithLabels(connection, select)) messages.push_back(std::move(*message));
        return messages;
    });
}

std::vector<MailMessage> MessageStore::threadMessages(const UUID& accountID, std::string_view gmailThreadID) const {
    return db_->read([&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto select = connection.prepare(
            "SELECT * FROM messages\n"
            "WHERE account_id = ? AND gmail_thread_id = ?\n"
            "ORDER BY COALESCE(internal_date, date) ASC");
        select.bindAll(accountID, gmailThreadID);
        while (select.step())
            if (auto message = messageWithLabels(connection, select)) messages.push_back(std::move(*message));
        return messages;
    });
}

std::vector<MailMessage> MessageStore::searchMessages(const std::vector<std::string>& terms,
                                                      std::int64_t limit) const {
    Query query = searchQuery(terms, limit);
    return db_->read([&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto labels = labelMap(connection);
        auto select = connection.prepare(query.sql);
        bindArguments(select, query.arguments);
        while (select.step()) {
            std::vector<std::string> labelIds;
            if (auto found = labels.find(select.text(select.column("id"))); found != labels.end())
                labelIds = found->second;
            if (auto message = messageFromRow(select, std::move(labelIds))) messages.push_back(std::move(*message));
        }
        return messages;
    });
}

}  // namespace nalvo::store
