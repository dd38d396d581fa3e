/*
 * Reads and writes account rows through the shared Database, each call passing one function to its
 * read or write. Whole accounts go in through upsertAccount and come back through accountFromRow,
 * while narrower updates change single columns by id. The inbox sync position is not part of
 * MailAccount: it has its own pair of methods, so saving an account cannot overwrite it.
 */
#include "store/AccountStore.h"

#include "base/Log.h"
#include "store/Database.h"
#include "store/StoredValues.h"

namespace nalvo::store {

using model::MailAccount;

namespace {

// The column list, the placeholders and the bindAll call in upsertAccount must keep the same order
// and number, as values are matched by position alone. A new column also needs its line in the
// update part, or later saves would not change it. Updating on conflict keeps the row in place;
// INSERT OR REPLACE would delete it first, losing the sync position and setting off the cascade to
// the account's cached data.
constexpr std::string_view upsertAccountSQL =
    "INSERT INTO accounts (id, email, display_name, custom_name, color_name, provider, created_at, "
    "last_sync_at, sort_order, gmail_signature_html, local_signature_html, signature_fetched_at, "
    "gmail_display_name, local_sending_name, include_in_unified_inbox, compose_font_family, "
    "compose_font_size, google_contacts_enabled, google_contacts_fetched_at, signature_on_replies)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    email = excluded.email,\n"
    "    display_name = excluded.display_name,\n"
    "    custom_name = excluded.custom_name,\n"
    "    color_name = excluded.color_name,\n"
    "    provider = excluded.provider,\n"
    "    last_sync_at = excluded.last_sync_at,\n"
    "    sort_order = excluded.sort_order,\n"
    "    gmail_signature_html = excluded.gmail_signature_html,\n"
    "    local_signature_html = excluded.local_signature_html,\n"
    "    signature_fetched_at = excluded.signature_fetched_at,\n"
    "    gmail_display_name = excluded.gmail_display_name,\n"
    "    local_sending_name = excluded.local_sending_name,\n"
    "    include_in_unified_inbox = excluded.include_in_unified_inbox,\n"
    "    compose_font_family = excluded.compose_font_family,\n"
    "    compose_font_size = excluded.compose_font_size,\n"
    "    google_contacts_enabled = excluded.google_contacts_enabled,\n"
    "    google_contacts_fetched_at = excluded.google_contacts_fetched_at,\n"
    "    signature_on_replies = excluded.signature_on_replies";

std::optional<Instant> storedDate(const Statement& row, std::string_view column) {
    return parseStoredDate(row.optionalText(row.column(column)));
}

}  // namespace

// Columns are looked up by name, so their order in the table does not matter. The row must be one
// that step() has just delivered.
std::optional<MailAccount> AccountStore::accountFromRow(const Statement& row) {
    auto id = UUID::parse(row.text(row.column("id")));
    if (!id) return std::nullopt;
    MailAccount account;
    account.id = *id;
    account.email = row.text(row.column("email"));
    account.displayName = row.optionalText(row.column("display_name"));
    account.customName = row.optionalText(row.column("custom_name"));
    account.colorName = row.text(row.column("color_name"));
    account.provider = row.text(row.column("provider"));
    // Without a readable creation time the account gets the time of this load, so the value
    // differs from one load to the next. The list order is not affected, since the query sorts by
    // the stored column.
    account.createdAt = storedDate(row, "created_at").value_or(Instant::now());
    account.lastSyncAt = storedDate(row, "last_sync_at");
    account.sortOrder = row.optionalInteger(row.column("sort_order")).value_or(0);
    account.gmailSignatureHTML = row.optionalText(row.column("gmail_signature_html"));
    account.localSignatureHTML = row.optionalText(row.column("local_signature_html"));
    account.signatureFetchedAt = storedDate(row, "signature_fetched_at");
    account.gmailDisplayName = row.optionalText(row.column("gmail_display_name"));
    account.localSendingName = row.optionalText(row.column("local_sending_name"));
    account.includeInUnifiedInbox = row.integer(row.column("include_in_unified_inbox")) != 0;
    account.composeFontFamily = row.optionalText(row.column("compose_font_family"));
    account.composeFontSize = row.optionalReal(row.column("compose_font_size"));
    // Null counts as off and any nonzero number as on.
    account.googleContactsEnabled = row.optionalInteger(row.column("google_contacts_enabled")).value_or(0) != 0;
    account.googleContactsFetchedAt = storedDate(row, "google_contacts_fetched_at");
    account.signatureOnReplies = row.optionalInteger(row.column("signature_on_replies")).value_or(0) != 0;
    return account;
}

std::vector<MailAccount> AccountStore::loadAccounts() const {
    return db_->read([](Connection& connection) {
        std::vector<MailAccount> accounts;
        auto select = connection.prepare("SELECT * FROM accounts ORDER BY sort_order ASC, created_at ASC");
        while (select.step()) {
            // One unreadable id costs only its own row; the remaining accounts still load.
            if (auto account = accountFromRow(select))
                accounts.push_back(std::move(*account));
            else
                log::error("store", "skipped an account row whose id is no UUID");
        }
        return accounts;
    });
}

void AccountStore::upsertAccount(const MailAccount& account) const {
    db_->write([&](Connection& connection) {
        // Bound in the column order of upsertAccountSQL.
        connection.prepare(upsertAccountSQL)
            .bindAll(account.id, account.email, account.displayName, account.customName, account.colorName,
                     account.provider, account.createdAt, account.lastSyncAt, account.sortOrder,
                     account.gmailSignatureHTML, account.localSignatureHTML, account.signatureFetchedAt,
                     account.gmailDisplayName, account.localSendingName, account.includeInUnifiedInbox,
                     account.composeFontFamily, account.composeFontSize, account.googleContactsEnabled,
                     account.googleContactsFetchedAt, account.signatureOnReplies)
            .run();
    });
}

void AccountStore::updateSortOrder(const std::vector<std::pair<UUID, std::int64_t>>& orders) const {
    db_->write([&](Connection& connection) {
        // The loop runs inside a single write, so a failure at a later pair also undoes the
        // earlier ones. An id that matches no row changes nothing. Repeating prepare is cheap
        // because the connection reuses the compiled statement for the same text.
        for (const auto& [id, order] : orders)
            connection.prepare("UPDATE accounts SET sort_order = ? WHERE id = ?").bindAll(order, id).run();
    });
}

void AccountStore::deleteAccount(const UUID& accountID) const {
    db_->write([&](Connection& connection) {
        // The cascade works only with foreign keys switched on, which Database does when it
        // configures the connection.
        connection.prepare("DELETE FROM accounts WHERE id = ?").bindAll(accountID).run();
    });
}

// Touches this one column, so it needs no loaded account. An account loaded earlier still holds
// the old time, and passing it to upsertAccount afterwards would write that time back.
void AccountStore::updateLastSync(const UUID& accountID, const Instant& time) const {
    db_->write([&](Connection& connection) {
        connection.prepare("UPDATE accounts SET last_sync_at = ? WHERE id = ?").bindAll(time, accountID).run();
    });
}

std::optional<InboxSyncState> AccountStore::inboxSyncState(const UUID& accountID) const {
    return db_->read([&](Connection& connection) -> std::optional<InboxSyncState> {
        auto select = connection.prepare("SELECT inbox_history_id, inbox_page_token FROM accounts WHERE id = ?");
        select.bindAll(accountID);
        // The step must come first, since there is no column to test without a row. No row means
        // an unknown account, a null history id one that was never synced; a null page token alone
        // still yields a state.
        if (!select.step() || select.isNull(0)) return std::nullopt;
        return InboxSyncState{select.text(0), select.optionalText(1)};
    });
}

// Both columns change in one statement, so a history id is never stored beside the page token of
// an earlier save. An absent token replaces the stored one. Being an UPDATE, it creates no row for
// an unknown account.
void AccountStore::saveInboxSyncState(std::string_view historyID, const std::optional<std::string>& pageToken,
                                      const UUID& accountID) const {
    db_->write([&](Connection& connection) {
        connection.prepare("UPDATE accounts SET inbox_history_id = ?, inbox_page_token = ? WHERE id = ?")
            .bindAll(historyID, pageToken, accountID)
            .run();
    });
}

}  // namespace nalvo::store
