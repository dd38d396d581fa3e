// Opening a cached conversation of 20 messages: from the store to every body ready
// for display, with the conversation synced moments ago (no network) and every body
// fresh with its inline images resolved. Prints the median and spread in ms.
// Run: nalvo_bench_reading [runs] (default 200).

#include "support/PropertyWriter.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/ManualScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "model/MailThread.h"
#include "state/AppState.h"
#include "support/StateDependencies.h"
#include "support/TempDir.h"

using namespace nalvo;

namespace {

constexpr int kMessages = 20;

Task<std::string> token() { co_return "test-access-token"; }

}  // namespace

int main(int argc, char** argv) {
    // At least one run keeps the sample list filled for the median, front and back read at the
    // end; an argument of 0 or plain text becomes 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    ManualScheduler scheduler;
    ScopedScheduler scope(scheduler);
    test::TempDir dir;
    auto dependencies = test::stateDependencies(dir.path(), scheduler, "http://127.0.0.1:9");  // never reached
    dependencies.accessTokens = [](UUID) { return token(); };
    state::AppState state(std::move(dependencies));
    nalvo::state::PropertyWriter::set(state.preferences().markReadDelay, -1);

    model::MailAccount account;
    account.id = UUID::random();
    account.email = "me@example.com";
    account.colorName = "blue";
    state.accountStore().upsertAccount(account);
    nalvo::state::PropertyWriter::set(state.accountList().accounts, {account});

    // One reading of the scheduler's clock, not the system's, is the base for the message dates,
    // the fetch and expiry times and the sync mark.
    const Instant now(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
    const std::string threadId = "t-bench";
    const std::string html = "<div>" + std::string(20'000, 'x') + "<img src=\"cid:logo@x\"></div>";
    std::vector<UUID> ids;
    for (int i = 0; i < kMessages; ++i) {
        model::MailMessage message;
        message.id = UUID::random();
        message.accountId = account.id;
        message.gmailMessageId = "m" + std::to_string(i);
        message.gmailThreadId = threadId;
        message.subject = "Plan";
        message.senderEmail = "ann@example.org";
        // Dates rise with the index, one minute apart: message 0 is 20 minutes old and message 19
        // is one minute old.
        message.date = now - std::chrono::minutes(kMessages - i);
        message.labelIds = {"INBOX"};
        message.lastFetchedAt = now;
        state.messageStore().upsertMessage(message);
        model::MailAttachment logo;
        logo.id = UUID::random();
        logo.messageId = message.id;
        logo.gmailAttachmentId = "a" + std::to_string(i);
        logo.filename = "logo.png";
        logo.mimeType = "image/png";
        // The content ID carries angle brackets, while the HTML names the same image as cid:logo@x
        // without them.
        logo.contentId = "<logo@x>";
        logo.disposition = model::AttachmentDisposition::inline_;
        state.messageStore().replaceAttachments(message.id, {logo});
        model::MailMessageBody body;
        body.messageId = message.id;
        body.bodyText = std::string(5'000, 'y');
        body.bodyHTML = html;
        // The resolved copy has the same text, with the cid reference already replaced by a data
        // URL, so showing the image needs no attachment download.
        body.bodyHTMLResolved = "<div>" + std::string(20'000, 'x') + "<img src=\"data:image/png;base64,AAAA\"></div>";
        body.fetchedAt = now;
        body.expiresAt = now + state::ReadingState::bodyLifetime;
        state.messageStore().upsertBody(body);
        ids.push_back(message.id);
    }
    state.mailboxList().reloadMailbox();
    // The key has to be built from the same account and thread ID as the messages above, or the
    // mark would belong to another conversation.
    nalvo::state::PropertyWriter::modify(state.reading().threadSyncedAt,
        [&](auto& map) { map[model::MailThread::conversationKey(account.id, threadId)] = now; });

    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        bool done = false;
        // Runs take the messages in turn, so run 20 opens message 0 again. All of them share one
        // thread, so each run must yield the same 20 messages.
        spawn(scheduler, state.reading().loadThread(ids[static_cast<std::size_t>(run % kMessages)]),
              [&](TaskOutcome<void>) { done = true; });
        // The load advances only while the scheduler is driven here. Waiting for `done` also keeps
        // the flag alive until the callback, which holds a reference to it, has run.
        scheduler.runUntil([&] { return done; });
        // Looking up each body belongs to the measured time, so the end is read only after this
        // loop.
        std::size_t ready = 0;
        for (const auto& message : state.reading().threadMessages.get())
            if (state.reading().cachedBodyForDisplay(message)) ++ready;
        const auto end = std::chrono::steady_clock::now();
        // Both counts are needed: 20 ready bodies in a thread of 21 messages would pass the first
        // test alone. A mismatch ends the benchmark before its time is recorded.
        if (ready != kMessages || state.reading().threadMessages.get().size() != kMessages) {
            std::fprintf(stderr, "only %zu of %d bodies ready\n", ready, kMessages);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::ranges::sort(ms);
    // With 200 runs the median is index 100 and p90 index 180 of the sorted times; with a single
    // run every figure is index 0.
    std::printf("open cached conversation of %d messages, %d runs: median %.3f ms (min %.3f, p90 %.3f, max %.3f)\n",
                kMessages, runs, ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10], ms.back());
    // A prefetch may still be under way after the last run. It is cancelled and the scheduler
    // drained while the state and scheduler it may use still exist, since both are locals
    // destroyed on return.
    if (const auto& prefetch = state.reading().bodyPrefetchTask.get()) prefetch->cancel();
    scheduler.runUntilIdle();
    return 0;
}
