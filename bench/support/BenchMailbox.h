/*
 * Fills a local mail database with made-up messages and builds the application state that
 * benchmarks run against. One function makes a state over a folder, another writes three accounts
 * through that state's account store and returns them, and the filler takes such accounts and
 * writes label rows, messages and the links between them with plain SQL. Label rows come first,
 * because each message link needs the row id of a label in its own account. Texts, flags and date
 * offsets come from a fixed seed, while account ids, label row ids and the reference time differ
 * from run to run.
 */
#pragma once

// A large local store for the benchmarks: messages of three accounts over five
// years, with words that searches find, written straight into the database.

#include "base/Folders.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "model/StableMessageID.h"
#include "store/Connection.h"
#include "store/Database.h"
#include "state/AppState.h"
#include "store/Statement.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nalvo::bench {

inline constexpr int accountCount = 3;
// The order matters: fill finds label rows by position in this list and takes the categories from
// indexes 8 to 11, so a new label belongs at the end.
inline const std::vector<std::string> systemLabels = {"INBOX",     "UNREAD",          "STARRED",
                                               "IMPORTANT", "SENT",            "DRAFT",
                                               "TRASH",     "SPAM",            "CATEGORY_SOCIAL",
                                               "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES", "CATEGORY_FORUMS"};
// Each position in a phrase draws one of these 20 words, so a given word turns up in about 18.5%
// of the four-word subjects (1 - 0.95^4). Adding or removing a word changes the generated texts.
inline const std::vector<std::string> words = {"meeting", "report", "invoice", "project", "update", "weekly", "team",
                                        "review",  "budget", "travel",  "launch",  "notes",  "draft",  "order",
                                        "payment", "offer",  "welcome", "reminder", "schedule", "question"};

// Takes one draw from rng per word, and words may repeat. A count of zero gives an empty string.
inline std::string phrase(std::mt19937& rng, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += words[rng() % words.size()];
    }
    return text;
}

// accounts must not be empty when messageCount is above zero, since the account is picked by a
// remainder of its size. A messageCount of zero still writes the label rows.
inline void fill(store::Database& db, const std::vector<model::MailAccount>& accounts, int messageCount) {
    std::mt19937 rng(42);
    // Read once, so that all dates are offsets from the same moment.
    const auto newest = Instant::now();
    db.write([&](store::Connection& connection) {
        // labelRows[a][n] holds the row id of systemLabels[n] for accounts[a].
        std::vector<std::vector<std::string>> labelRows(accounts.size());
        for (std::size_t a = 0; a < accounts.size(); ++a) {
            for (const auto& label : systemLabels) {
                auto id = UUID::random();
                connection.prepare("INSERT INTO labels (id, account_id, gmail_label_id, name, type) VALUES (?, ?, ?, ?, ?)")
                    .bindAll(id, accounts[a].id, label, label, std::string("system"))
                    .run();
                labelRows[a].push_back(id.text());
            }
        }
        // A name that is not in systemLabels would give 12, one past the last row id, so callers
        // pass listed names only.
        auto labelIndex = [](const std::string& name) {
            return static_cast<std::size_t>(std::find(systemLabels.begin(), systemLabels.end(), name) - systemLabels.begin());
        };
        for (int i = 0; i < messageCount; ++i) {
            // Deals messages out in turn: with three accounts, message 4 goes to account 1.
            const auto& account = accounts[i % accounts.size()];
            model::MailMessage m;
            m.gmailMessageId = "g" + std::to_string(i);
            m.id = model::stableMessageID(account.id, m.gmailMessageId);
            m.accountId = account.id;
            m.gmailThreadId = "thread-" + std::to_string(rng() % 80'000);
            m.subject = phrase(rng, 4);
            m.senderName = phrase(rng, 2);
            m.senderEmail = words[rng() % words.size()] + "@example.com";
            m.snippet = phrase(rng, 14);
            // The offset runs from 0 to 157,679,999 seconds, just under five years of 365 days.
            m.date = newest - std::chrono::seconds(static_cast<std::int64_t>(rng() % (5LL * 365 * 86'400)));
            m.internalDate = m.date;
            m.isUnread = rng() % 5 == 0;
            m.isStarred = rng() % 25 == 0;
            m.lastFetchedAt = newest;
            std::vector<std::string> labels;
            if (rng() % 100 < 35) {
                labels.push_back("INBOX");
                int category = static_cast<int>(rng() % 10);
                // Draws 6 to 9 map to indexes 8 to 11, so four in ten inbox messages get a
                // category; 7 gives CATEGORY_PROMOTIONS.
                if (category >= 6) labels.push_back(systemLabels[8 + category - 6]);
            } else {
                labels.push_back("SENT");
            }
            // Unread and starred are stored twice, as columns and as label links, and the two must
            // agree.
            if (m.isUnread) labels.push_back("UNREAD");
            if (m.isStarred) labels.push_back("STARRED");
            connection
                .prepare(
                    "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, sender_name, "
                    "sender_email, snippet, date, internal_date, is_unread, is_starred, has_attachments, "
                    "last_fetched_at, recipients_raw) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bindAll(m.id, m.accountId, m.gmailMessageId, m.gmailThreadId, m.subject, m.senderName, m.senderEmail,
                         m.snippet, m.date, m.internalDate, m.isUnread, m.isStarred, m.hasAttachments,
                         m.lastFetchedAt, m.recipientsRaw)
                .run();
            // Uses the same remainder as the account choice above, so a message links to label
            // rows of its own account.
            for (const auto& label : labels)
                connection.prepare("INSERT INTO message_labels (message_id, label_id) VALUES (?, ?)")
                    .bindAll(m.id, labelRows[i % accounts.size()][labelIndex(label)])
                    .run();
        }
    });
}

// A state object over the folders under `dir`; its Gmail address answers nothing.
inline std::unique_ptr<state::AppState> benchState(const std::filesystem::path& dir, Scheduler& scheduler) {
    state::AppState::Dependencies dependencies;
    dependencies.folders = Folders::under(dir);
    dependencies.preferences = std::make_shared<PreferencesFile>(dependencies.folders.preferencesFile());
    dependencies.http = std::make_shared<gmail::HTTPClient>();
    dependencies.gmailBaseURL = "http://127.0.0.1:9/gmail/v1/users/me";
    // Passed as a plain pointer: the caller keeps ownership of the scheduler.
    dependencies.scheduler = &scheduler;
    return std::make_unique<state::AppState>(std::move(dependencies));
}

// `accountCount` accounts written to the state's store (not yet in its account list).
inline std::vector<model::MailAccount> storedAccounts(state::AppState& state) {
    // Ids are random, so a second call adds new accounts with the same email addresses.
    std::vector<model::MailAccount> accounts;
    for (int a = 0; a < accountCount; ++a) {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = "user" + std::to_string(a) + "@example.com";
        account.colorName = "blue";
        state.accountStore().upsertAccount(account);
        accounts.push_back(account);
    }
    return accounts;
}

}  // namespace nalvo::bench
