/*
 * Gives list tests a real window over a real store, with mail served from a local server. Messages
 * added to the server's mailbox reach the state object only through a sync, and the view then
 * draws from that state. A test therefore adds an account and mail, syncs, shows the view and lets
 * it settle before looking at rows. Teardown takes the same chain apart from the window back to
 * the state.
 */
#pragma once

#include "app/AdwaitaApplication.h"
#include "base/GLibScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "state/AppState.h"
#include "support/StateDependencies.h"
#include "support/StatefulGmailServer.h"
#include "support/TempDir.h"
#include "support/ui/UiTest.h"
#include "ui/list/InboxListView.h"
#include "support/PropertyWriter.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

namespace nalvo::list::testing {

// A free coroutine without parameters, so its frame refers to nothing that could go away before it
// resumes.
inline Task<std::string> accessToken() { co_return std::string("test-access-token"); }

// The message list in a window of its own, over a real store, the main loop's
// scheduler and the stateful stand-in Gmail on loopback.
class ListViewFixture : public ::testing::Test {
protected:
    // Runs once for each suite built on the fixture; the static flag keeps a second suite in the
    // same process from starting the application again.
    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) {
            app::AdwaitaApplication::startStandalone();
            started = true;
        }
    }

    void SetUp() override {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, server.baseURL());
        // The token must equal the one the server member is constructed with. It is set before the
        // dependencies are moved into the state object.
        dependencies.accessTokens = [](UUID) { return accessToken(); };
        state = std::make_unique<AppState>(std::move(dependencies));
    }

    void TearDown() override {
        // The wait's result is dropped: after ten seconds teardown goes on regardless. The window
        // goes next, while the state its view was given a raw pointer to still exists.
        test::ui::waitUntil([&] { return !state->mailSync().isSyncing.get(); }, std::chrono::seconds(10));
        if (window) {
            window->hide();
            window.reset();
        }
        // Idle work queued by the widgets runs before the state object goes, and so
        // does every task: the timers' tasks are cancelled, the rest run to their end.
        test::ui::waitUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
        for (auto* task : {&state->actions().pendingUndoTask, &state->statusLine().statusDismissTask,
                           &state->mailboxList().arrivalHighlightTask, &state->mailSync().backgroundRefreshTask,
                           &state->search().searchTask, &state->search().localSearchTask,
                           &state->reading().bodyPrefetchTask, &state->compose().pendingSendTask})
            state::replaceTask(*task, std::nullopt);
        // A task still alive after 15 seconds fails the test, but EXPECT lets the remaining
        // teardown run.
        EXPECT_TRUE(test::ui::waitUntil([&] { return scheduler.liveTaskCount() == 0; }, std::chrono::seconds(15)));
        state.reset();
    }

    using AppState = state::AppState;

    model::MailAccount addAccount(const std::string& email, const std::string& color = "blue") {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = email;
        account.colorName = color;
        // Read before the account joins the list, so the first account gets 0 and the second 1.
        account.sortOrder = static_cast<std::int64_t>(state->accountList().accounts.get().size());
        // The account goes into both the store and the state's list in memory, so the state needs
        // no reload to know it.
        state->accountStore().upsertAccount(account);
        nalvo::state::PropertyWriter::modify(state->accountList().accounts,
                                             [&](auto& list) { list.push_back(account); });
        return account;
    }

    // Messages in the stand-in mailbox, one minute apart, newest last; their Gmail ids.
    std::vector<std::string> addInbox(int count, const std::string& subject = "Note") {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            // The counter belongs to the fixture, so numbers go on across calls: addInbox(2) and
            // then addInbox(1) make notes 1, 2 and 3, with distinct senders, Message-IDs and
            // dates.
            const int n = ++counter;
            const std::string raw = "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) +
                                    "@example.org>\r\nTo: me@example.com\r\nSubject: " + subject + " " +
                                    std::to_string(n) + "\r\nMessage-ID: <n" + std::to_string(n) +
                                    "@example.org>\r\nContent-Type: text/plain\r\n\r\nBody of note " +
                                    std::to_string(n) + "\r\n";
            test::GmailAddOptions options;
            options.labelIds = {"INBOX"};
            // Note 3 is dated 180,000 ms after the base. The 64-bit operand keeps the product from
            // being computed as an int.
            options.internalDateMs = 1767225600000 + std::int64_t{n} * 60'000;
            ids.push_back(server.model().addMessage(raw, options));
        }
        return ids;
    }

    // Syncs through the state object's own refresh and waits for its end.
    void syncNow() {
        bool done = false;
        spawn(scheduler, state->mailSync().refresh(), [&](TaskOutcome<void>) { done = true; });
        // A failed ASSERT returns from this helper only; the calling test goes on unless it checks
        // for the failure.
        ASSERT_TRUE(
            test::ui::waitUntil([&] { return done && !state->mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
    }

    InboxListView& show(int width = 420, int height = 640) {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, height);
        // The window owns the managed view, so the raw pointer is good only while that window
        // lives; a second call replaces both.
        view = Gtk::make_managed<InboxListView>(state.get());
        view->setOpenURLHandler([this](const std::string& url) { openedURLs.push_back(url); });
        window->set_child(*view);
        window->present();
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A width above
        // zero means the view has been laid out.
        EXPECT_TRUE(test::ui::waitUntil([&] { return view->get_mapped() && view->get_width() > 0; }));
        return *view;
    }

    // Waits until the view showed the state's current list.
    void settle() {
        // Needs show() first, since view is null until then. Equal counts end this wait; the next
        // one lets queued main loop work run for up to half a second.
        test::ui::waitUntil([&] { return view->itemCount() == state->mailboxList().visibleThreads().size(); });
        test::ui::waitUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::milliseconds(500));
    }

    // A screenshot once the widget has a settled frame: GTK draws nothing for a widget
    // whose layout is still pending, so a frame in the middle of an update is retried.
    std::filesystem::path screenshot(Gtk::Widget& widget, const std::string& name) {
        // Gives up after 40 attempts and returns an empty path, which callers have to check.
        for (int attempt = 0; attempt < 40; ++attempt) {
            test::ui::waitUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::milliseconds(200));
            if (auto path = test::ui::saveScreenshot(widget, name); !path.empty()) return path;
            test::ui::waitForFrames(widget, 1, std::chrono::seconds(2));
        }
        return {};
    }

    // The index follows the order of the visible threads and must be below their number; the
    // thread's first message stands for the row.
    UUID rowID(std::size_t index) const { return state->mailboxList().visibleThreads().at(index).messages.front().id; }

    // Counts only requests for follow-up pages, as the first page is asked for without a token: a
    // listing read in three pages counts 2.
    std::size_t pageRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.method == "GET" && request.path.ends_with("/messages") && !request.queryValues("pageToken").empty())
                ++count;
        }
        return count;
    }

    // Declaration order matters: folders needs dir, and scope needs the scheduler. Destruction
    // runs in reverse, so the window and the state go before the server, the scheduler and the
    // directory.
    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    GLibScheduler scheduler;
    ScopedScheduler scope{scheduler};
    test::StatefulGmailServer server{"test-access-token", "me@example.com"};
    std::unique_ptr<AppState> state;
    std::unique_ptr<Gtk::Window> window;
    InboxListView* view = nullptr;
    std::vector<std::string> openedURLs;
    int counter = 0;
};

}  // namespace nalvo::list::testing
