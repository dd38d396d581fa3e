// A first inbox sync of 200 messages against the stand-in Gmail with added latency per
// request, compared with the fewest round trips its request pattern allows; and the CPU
// time the sync spends per message on decoding the answer and writing the record.
// Then the background loop's idle tick: every account synced incrementally with nothing
// changed, in requests per account and wall time against one round trip per account.
// Last, a large first sync: the inbox head and then every older inbox page as one stream,
// against the round trips it cannot avoid.
// Run: nalvo_bench_sync [latency ms] [runs] [large inbox size] [large sync latency ms]
// (defaults 50, 5, 20000 and 50; a large inbox size of 0 skips the large sync).

#include "support/PropertyWriter.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/ManualScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/HTTPClient.h"
#include "gmail/MessageMetadata.h"
#include "gmail/TokenStore.h"
#include "state/AppState.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/MessageStore.h"
#include "support/MailboxGenerator.h"
#include "support/StandInOAuth.h"
#include "support/StatefulGmailServer.h"
#include "support/StateDependencies.h"
#include "support/TempDir.h"
#include "sync/SyncService.h"

using namespace nalvo;

namespace {

// The round-trip bound in main and the decode sample both rest on this number, and main stops when
// the generated inbox is smaller.
constexpr std::size_t kInboxMessages = 200;

// Adds up the CPU time of all threads in the process, including a server running inside it. Only
// the difference between two readings is of use here.
double processCPUSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads the scheduler's clock instead of the system's, so record times and the token expiry share
// the time base of the scheduler given to the auth service.
Instant wallNow(ManualScheduler& scheduler) {
    return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
}

// Stores the account before returning it, so the caller's copy and the stored row carry the same
// random id.
model::MailAccount makeAccount(store::AccountStore& accounts, ManualScheduler& scheduler) {
    model::MailAccount account;
    account.id = UUID::random();
    account.email = "me@example.com";
    account.colorName = "blue";
    account.createdAt = wallNow(scheduler);
    accounts.upsertAccount(account);
    return account;
}

// Figures of one timed full sync. The request counters come from the server and cover what it
// received since SyncSetup last cleared them.
struct SyncRun {
    double wallMs = 0;
    double processCPUMs = 0;
    std::size_t stored = 0;
    std::size_t requests = 0;
    std::size_t maxInFlight = 0;
};

// One signed-in account over a fresh store, synced through the stand-in Gmail.
struct SyncSetup {
    // Members are built in the order of declaration, and later ones use earlier ones: the database
    // needs the directory, the stores need the database, the account needs its store, and the
    // service needs the stores and auth. Destruction runs the other way, so the service goes
    // before what it refers to. Keep this order when adding members.
    ManualScheduler scheduler;
    test::TempDir dir;
    // A new file in a new directory for each setup, so each run starts with an empty store and is
    // a first sync again.
    std::shared_ptr<store::Database> db = std::make_shared<store::Database>(dir / "nalvo.sqlite");
    store::AccountStore accounts{db};
    store::MessageStore messages{db};
    gmail::InMemoryTokenStore tokens;
    test::StandInOAuth oauth;
    gmail::GoogleAuthService auth;
    model::MailAccount account;
    sync::SyncService service;

    SyncSetup(test::StatefulGmailServer& server, const std::shared_ptr<gmail::HTTPClient>& http)
        : auth(scheduler, *http, tokens, oauth.settings(), oauth.credentials()),
          account(makeAccount(accounts, scheduler)),
          service(gmail::GmailAPIClient(http, server.apiBaseURL()), accounts, messages,
                  sync::SyncService::tokensFrom(auth)) {
        // Tokens are kept under the account's id, so this has to follow the creation of the
        // account. The expiry lies a day ahead on the scheduler's clock.
        tokens.saveTokens({"test-access-token", "1//refresh", wallNow(scheduler) + std::chrono::hours(24)},
                          account.id);
        // Cleared last, so that requests from earlier runs and from the round-trip measurement do
        // not enter this run's counts.
        server.clearRequests();
        server.resetMaxInFlight();
    }
};

// Setting up the store and the account happens before the clocks start, so only the sync itself is
// measured.
SyncRun runFullSync(test::StatefulGmailServer& server, std::shared_ptr<gmail::HTTPClient> http) {
    SyncSetup setup(server, http);
    const double cpuStart = processCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    runBlocking(setup.scheduler, setup.service.syncInbox(setup.account), std::chrono::seconds(120));
    SyncRun run;
    // The clocks are read before the store and the server are asked for their counts, which keeps
    // those queries out of the result.
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.processCPUMs = (processCPUSeconds() - cpuStart) * 1000;
    // Counted from the database, so it shows what was written and not what the sync reports.
    run.stored = setup.messages.gmailMessageIds(setup.account.id).size();
    run.requests = server.requests().size();
    run.maxInFlight = server.maxInFlight();
    return run;
}

// CPU time per message of what the sync does with each metadata answer on our side:
// decoding the JSON answer, mapping it and writing the record (one transaction each).
double decodeAndUpsertMicros(test::GmailMailboxModel& model, const std::vector<std::string>& ids) {
    // The answers are turned into text up front, so the cost of building them on the server's side
    // stays out of the timed loop.
    std::vector<std::string> bodies;
    const std::vector<std::string> headers = {"From", "To", "Cc", "Reply-To", "Subject", "Date", "Message-ID",
                                              "References"};
    for (const auto& id : ids) bodies.push_back(model.messageJSON(id, test::GmailMessageFormat::metadata, headers)->dump());

    // Each call gets a fresh database, so repeated calls with the same ids insert new records each
    // time instead of updating old ones.
    ManualScheduler scheduler;
    test::TempDir dir;
    auto db = std::make_shared<store::Database>(dir / "nalvo.sqlite");
    store::AccountStore accounts(db);
    store::MessageStore messages(db);
    const model::MailAccount account = makeAccount(accounts, scheduler);
    // The model's labels get local row ids and are stored before the first message, outside the
    // timing.
    std::vector<model::MailLabel> labels;
    for (const auto& label : model.labels())
        labels.push_back({UUID::random(), account.id, label.id, label.name, label.type});
    messages.replaceLabels(labels, account.id);

    timespec start{}, end{};
    // The thread clock counts CPU time of this thread alone; time spent waiting, or used by other
    // threads, does not show up.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (const auto& body : bodies) {
        const auto dto = gmail::GmailAPIClient::decode<gmail::GmailMessageDTO>(body, "/messages/id");
        const auto metadata = gmail::GmailMessageMetadata::fromMessage(dto, wallNow(scheduler));
        messages.upsertMessage(sync::SyncService::messageFromMetadata(metadata, account.id, wallNow(scheduler)));
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s it is 1 + (-0.8)
    // = 0.2 s.
    const double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    // Seconds to microseconds per message: 0.06 s over 200 messages is 300 us. ids must not be
    // empty.
    return seconds * 1e6 / static_cast<double>(bodies.size());
}

// One request after the other: what a single round trip costs here (the added latency plus
// the loopback transport and the stand-in server).
double measuredRoundTripMs(test::StatefulGmailServer& server, std::shared_ptr<gmail::HTTPClient> http, int count) {
    ManualScheduler scheduler;
    const gmail::GmailAPIClient client(http, server.apiBaseURL());
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        runBlocking(scheduler, client.fetchProfile("test-access-token"));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The median keeps one slow sample, such as a first connection, from shifting the result. With
    // 9 samples it is the fifth smallest; count must be at least 1.
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Finishes with a fixed token. runIdleTicks makes it the state's token source, the same for each
// account id.
Task<std::string> standInToken() { co_return "test-access-token"; }

// Both figures cover one pass over all accounts; main divides them by the number of accounts.
struct TickRun {
    double wallMs = 0;
    std::size_t requests = 0;
};

// The loop's pass over `accountCount` accounts whose inboxes are current: after one full
// sync each, `ticks` passes with nothing changed in Gmail.
std::vector<TickRun> runIdleTicks(test::StatefulGmailServer& server, std::shared_ptr<gmail::HTTPClient> http,
                                  std::size_t accountCount, int ticks) {
    ManualScheduler scheduler;
    test::TempDir dir;
    auto dependencies = test::stateDependencies(dir.path(), scheduler, server.baseURL());
    // Uses the caller's HTTP client, so this benchmark shares it with the ones before it.
    dependencies.http = http;
    dependencies.accessTokens = [](UUID) { return standInToken(); };
    state::AppState state(std::move(dependencies));
    std::vector<model::MailAccount> accounts;
    for (std::size_t i = 0; i < accountCount; ++i) {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = "me" + std::to_string(i) + "@example.com";
        account.colorName = "blue";
        account.sortOrder = static_cast<std::int64_t>(i);
        state.accountStore().upsertAccount(account);
        accounts.push_back(account);
    }
    // The accounts go into the state's list as well as the store, since writing to the store does
    // not by itself put them in the list.
    nalvo::state::PropertyWriter::set(state.accountList().accounts, accounts);
    // This pass is not timed. Without it the first tick would be a full sync and not an idle one.
    runBlocking(scheduler, state.mailSync().syncAllInboxes(), std::chrono::seconds(300));  // the full syncs

    std::vector<TickRun> runs;
    for (int i = 0; i < ticks; ++i) {
        // Cleared before each tick, so the count belongs to that tick alone; three accounts at the
        // goal of one request each give 3.
        server.clearRequests();
        const auto start = std::chrono::steady_clock::now();
        runBlocking(scheduler, state.mailSync().syncAllInboxes(), std::chrono::seconds(60));
        // Values in braces are evaluated from left to right, so the time is taken before the
        // server's request list is fetched.
        runs.push_back({std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                        server.requests().size()});
    }
    return runs;
}

// Figures for the head and the older pages together, with label and message listings counted apart
// from the total.
struct LargeRun {
    double wallMs = 0;
    std::size_t stored = 0;
    std::size_t requests = 0;
    std::size_t labelRequests = 0;
    std::size_t listRequests = 0;
    std::size_t maxInFlight = 0;
};

// The inbox head (the full sync), then every older page as one stream of pages.
LargeRun runLargeSync(test::StatefulGmailServer& server, std::shared_ptr<gmail::HTTPClient> http) {
    // One clock spans both phases, so the time between the head and the first older page counts
    // too.
    SyncSetup setup(server, http);
    const auto start = std::chrono::steady_clock::now();
    sync::MailboxSyncResult result =
        runBlocking(setup.scheduler, setup.service.syncInbox(setup.account), std::chrono::seconds(300));
    // No token means that the head already held the whole inbox, and the second phase is left out.
    if (result.nextPageToken) {
        // Passes on the account from the first result, not the one in setup, so the second phase
        // starts from the account as the head sync returned it. The page limit is the largest
        // possible number, in effect none. The old result is replaced only after the call has
        // finished with its token.
        result = runBlocking(setup.scheduler,
                             setup.service.loadMoreInboxPages(result.account, *result.nextPageToken,
                                                              std::numeric_limits<std::size_t>::max()),
                             std::chrono::hours(2));
    }
    LargeRun run;
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.stored = setup.messages.gmailMessageIds(setup.account.id).size();
    run.requests = server.requests().size();
    run.labelRequests = server.requestCount("GET", "/labels");
    // Matches listings only: the path of a single message has its id after "/messages".
    for (const auto& request : server.requests())
        if (request.path.ends_with("/messages")) ++run.listRequests;
    run.maxInFlight = server.maxInFlight();
    return run;
}

void benchmarkLargeSync(std::size_t inboxSize, int latencyMs, int runs) {
    // Has its own server and model, so the small mailbox in main is not mixed in. An inbox size of
    // 20000 asks the generator for 20000 * 8 / 5 = 32000 messages.
    test::StatefulGmailServer server;
    test::MailboxGenerator generator(20240202);
    test::MailboxGeneratorOptions options;
    // About five in eight generated messages land in the inbox (replies in a conversation
    // count as sent mail).
    options.messageCount = inboxSize * 8 / 5;
    options.inboxPercent = 100;
    options.spamPercent = 0;
    options.trashPercent = 0;
    generator.populate(server.model(), options);
    // The generator meets the wanted size only roughly, so the bound is worked out from the number
    // actually listed.
    const std::size_t listed = server.model().listMessages({"INBOX"}, "", false).size();
    auto http = std::make_shared<gmail::HTTPClient>();
    // Must come before the round-trip measurement, so that the measured trip includes the same
    // delay as the syncs.
    server.setLatency(std::chrono::milliseconds(latencyMs));
    const double roundTrip = measuredRoundTripMs(server, http, 9);
    std::vector<LargeRun> results;
    for (int i = 0; i < runs; ++i) results.push_back(runLargeSync(server, http));
    // Fastest first: the front is the best run, the back the worst. With a single run all three
    // figures are the same.
    std::sort(results.begin(), results.end(), [](const LargeRun& a, const LargeRun& b) { return a.wallMs < b.wallMs; });
    const LargeRun& median = results[results.size() / 2];

    // What no schedule can overlap. The head: profile, labels, two listings, then its 200
    // messages at 8 in flight. The older pages: labels, the first listing, then the rest at
    // 8 in flight (later listings run beside the fetches).
    const std::size_t window = sync::SyncService::kMaxMetadataRequestsInFlight;
    // Taking the smaller value keeps the unsigned subtraction below from wrapping when the inbox
    // is shorter than the head.
    const std::size_t head = std::min(listed, sync::SyncService::kInboxHeadLimit);
    const std::size_t rest = listed - head;
    // Both divisions round up, since a part-filled page or window still costs a trip. A head of
    // 200 with two listings and 8 in flight gives 1 + 1 + 2 + 25 = 29.
    std::size_t roundTrips = 1 + 1 + (head + sync::SyncService::kPageSize - 1) / sync::SyncService::kPageSize +
                             (head + window - 1) / window;
    // For 19800 older messages this adds 1 + 1 + 2475 = 2477. With nothing left it adds none, just
    // as runLargeSync then skips its second phase.
    if (rest > 0) roundTrips += 1 + 1 + (rest + window - 1) / window;
    const double bound = roundTrip * static_cast<double>(roundTrips);
    std::printf("large first sync, %zu of %zu inbox messages stored, %d ms latency per request, %d runs\n",
                median.stored, listed, latencyMs, runs);
    std::printf("  requests %zu: %zu label lists, %zu message lists; at most %zu in flight\n", median.requests,
                median.labelRequests, median.listRequests, median.maxInFlight);
    std::printf("  wall time: median %.1f s, best %.1f s, worst %.1f s\n", median.wallMs / 1000,
                results.front().wallMs / 1000, results.back().wallMs / 1000);
    std::printf("  bound %zu round trips x measured %.2f ms = %.1f s; median / bound = %.3f (goal <= 1.1)\n",
                roundTrips, roundTrip, bound / 1000, median.wallMs / bound);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0, which means no added latency.
    const int latencyMs = argc > 1 ? std::atoi(argv[1]) : 50;
    // At least one run, because the medians below index into the results.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const long largeInbox = argc > 3 ? std::atol(argv[3]) : 20000;
    const int largeLatencyMs = argc > 4 ? std::atoi(argv[4]) : 50;

    test::StatefulGmailServer server;
    test::MailboxGenerator generator(20240101);
    test::MailboxGeneratorOptions options;
    // At about five inbox messages in eight, 320 messages give roughly 200.
    options.messageCount = 320;
    options.inboxPercent = 100;
    options.spamPercent = 0;
    options.trashPercent = 0;
    const test::GeneratedMailbox mailbox = generator.populate(server.model(), options);
    const std::size_t inboxSize = server.model().listMessages({"INBOX"}, "", false).size();
    // A smaller inbox would need fewer trips than the bound assumes, so the comparison would mean
    // nothing.
    if (inboxSize < kInboxMessages) {
        std::fprintf(stderr, "the generated inbox has only %zu messages\n", inboxSize);
        return 1;
    }
    auto http = std::make_shared<gmail::HTTPClient>();

    runFullSync(server, http);  // warm-up: connections, caches
    // Set only after the warm-up, which runs without added delay. It stays in force for the idle
    // ticks further down.
    server.setLatency(std::chrono::milliseconds(latencyMs));
    const double roundTrip = measuredRoundTripMs(server, http, 9);
    std::vector<SyncRun> results;
    for (int i = 0; i < runs; ++i) results.push_back(runFullSync(server, http));
    // Sorted by wall time alone, so the requests and CPU time printed for the median belong to
    // that one run and are not medians of their own. With an even number of runs the slower of the
    // two middle ones is taken.
    std::sort(results.begin(), results.end(), [](const SyncRun& a, const SyncRun& b) { return a.wallMs < b.wallMs; });
    const SyncRun& median = results[results.size() / 2];

    // profile + labels + two list pages + ceil(200 / 8) metadata rounds, one round trip each.
    const std::size_t metadataRounds = (kInboxMessages + sync::SyncService::kMaxMetadataRequestsInFlight - 1) /
                                       sync::SyncService::kMaxMetadataRequestsInFlight;
    // With 8 requests in flight this is 1 + 1 + 2 + 25 = 29 trips, or 1450 ms at 50 ms each.
    const std::size_t roundTrips = 1 + 1 + 2 + metadataRounds;
    // Uses the configured latency only, so transport and server time count against the sync. The
    // second ratio printed below uses the measured trip instead.
    const double bound = static_cast<double>(roundTrips * static_cast<std::size_t>(latencyMs));

    std::printf("full inbox sync, %zu of %zu inbox messages stored, %d ms latency per request, %d runs\n",
                median.stored, inboxSize, latencyMs, runs);
    std::printf("  requests %zu, at most %zu in flight\n", median.requests, median.maxInFlight);
    std::printf("  wall time: median %.1f ms, best %.1f ms, worst %.1f ms\n", median.wallMs, results.front().wallMs,
                results.back().wallMs);
    std::printf("  lower bound %zu round trips = %.0f ms; median / bound = %.3f (goal <= 1.05)\n", roundTrips, bound,
                median.wallMs / bound);
    std::printf("  measured single round trip %.1f ms; bound with it %.0f ms; median / that bound = %.3f\n",
                roundTrip, roundTrip * static_cast<double>(roundTrips),
                median.wallMs / (roundTrip * static_cast<double>(roundTrips)));
    std::printf("  process CPU during the sync (stand-in server included): %.1f ms, %.3f ms per message\n",
                median.processCPUMs, median.processCPUMs / static_cast<double>(median.stored));

    std::vector<std::string> inboxIds;
    // Takes the first 200 ids in listing order, as the inbox may hold more.
    for (const auto& listed : server.model().listMessages({"INBOX"}, "", false)) {
        if (inboxIds.size() == kInboxMessages) break;
        inboxIds.push_back(listed.ref.id);
    }
    // The result is dropped, so that one-time costs of the first pass stay out of the samples.
    decodeAndUpsertMicros(server.model(), inboxIds);  // warm-up
    std::vector<double> perMessage;
    for (int i = 0; i < runs; ++i) perMessage.push_back(decodeAndUpsertMicros(server.model(), inboxIds));
    std::sort(perMessage.begin(), perMessage.end());
    std::printf("  decode + map + upsert CPU per message: median %.1f us (target < 500 us)\n",
                perMessage[perMessage.size() / 2]);

    constexpr std::size_t kTickAccounts = 3;
    // Takes at least five ticks, even when fewer runs were asked for.
    std::vector<TickRun> ticks = runIdleTicks(server, http, kTickAccounts, std::max(runs, 5));
    std::sort(ticks.begin(), ticks.end(), [](const TickRun& a, const TickRun& b) { return a.wallMs < b.wallMs; });
    const TickRun& medianTick = ticks[ticks.size() / 2];
    // The pass time is shared out evenly, so overlapping syncs can bring it below one round trip:
    // 60 ms for three accounts is 20 ms each.
    const double perAccountMs = medianTick.wallMs / static_cast<double>(kTickAccounts);
    std::printf("idle incremental tick, %zu accounts, nothing changed, %zu ticks\n", kTickAccounts, ticks.size());
    std::printf("  requests per account %.2f (goal 1)\n",
                static_cast<double>(medianTick.requests) / static_cast<double>(kTickAccounts));
    std::printf("  wall time: median %.1f ms per tick, %.1f ms per account; best %.1f, worst %.1f ms per tick\n",
                medianTick.wallMs, perAccountMs, ticks.front().wallMs, ticks.back().wallMs);
    std::printf("  per account / measured round trip = %.3f\n", perAccountMs / roundTrip);
    (void)mailbox;
    // The sign is checked before the cast, since a negative size would turn into a huge unsigned
    // one.
    if (largeInbox > 0) benchmarkLargeSync(static_cast<std::size_t>(largeInbox), largeLatencyMs, 1);
    return 0;
}
