// The message list's frame work: showing 200 rows, then scrolling through 5,000 search
// results, against an empty frame of the same window.
//
//   nalvo-bench-list [--step PIXELS]   (default 600 pixels per frame)
//
// Frame work is the time from the frame clock's update phase to the end of painting,
// per frame. Prints p50 and p95 of each run and the ratio of the list's p95 to the
// empty frame's. Goal: list p95 under 8 ms. Run under the same display and
// GSK_RENDERER as the figures you compare with.

#include "support/PropertyWriter.h"
#include "app/AdwaitaApplication.h"
#include "base/GLibScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "model/StableMessageID.h"
#include "state/AppState.h"
#include "ui/list/InboxListView.h"

#include <adwaita.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using namespace nalvo;

// Collects update-to-after-paint times of one window's frame clock.
class FrameTimer {
public:
    // The widget must be realized, since before that it has no frame clock; both callers wait
    // until it is mapped. The clock is borrowed without a reference, so declare the timer after
    // its window, which makes it go first.
    explicit FrameTimer(Gtk::Widget& widget) : clock_(gtk_widget_get_frame_clock(widget.gobj())) {
        update_ = g_signal_connect(clock_, "update", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                       static_cast<FrameTimer*>(self)->started_ = g_get_monotonic_time();
                                   }), this);
        // Times are in microseconds, so dividing by 1000 gives milliseconds: 8,400 becomes 8.4. A
        // frame that was already past its update when the timer was connected has no start time
        // and is left out.
        paint_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                      auto* timer = static_cast<FrameTimer*>(self);
                                      if (timer->started_ > 0 && timer->recording_)
                                          timer->samples_.push_back(double(g_get_monotonic_time() - timer->started_) / 1000.0);
                                      // Cleared so that an after-paint without a new update before
                                      // it adds no sample.
                                      timer->started_ = 0;
                                  }), this);
    }
    // The handlers hold a raw pointer to this timer, so they must be cut before it dies.
    ~FrameTimer() {
        g_signal_handler_disconnect(clock_, update_);
        g_signal_handler_disconnect(clock_, paint_);
    }
    void record(bool on) { recording_ = on; }
    // Returns a copy, which a later clear() leaves intact.
    std::vector<double> samples() const { return samples_; }
    void clear() { samples_.clear(); }

private:
    GdkFrameClock* clock_;
    gulong update_ = 0, paint_ = 0;
    gint64 started_ = 0;
    bool recording_ = false;
    std::vector<double> samples_;
};

// Takes a copy because it sorts. The rank is rounded to the nearest element: for 300 values and p
// 0.95 it is 0.95 * 299 + 0.5 = 284.55, so index 284; p 1.0 gives the maximum. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Each iteration may block until a source is ready, and the limit is looked at between iterations.
// Running out of time is not reported, so a caller that cares must test its condition again.
void iterateUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
}

// Does not block, so the wait ends on time even when no source becomes ready.
void iterateFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// Apart from the dates, the same count gives the same messages, which keeps runs comparable.
// Message 15, for instance, is unread (15 % 3 is 0) and has attachments (15 % 5 is 0) but no star
// (15 % 11 is 4).
std::vector<model::MailMessage> makeMessages(const model::MailAccount& account, int count) {
    std::vector<model::MailMessage> messages;
    for (int i = 0; i < count; ++i) {
        model::MailMessage message;
        const std::string gmailID = "m" + std::to_string(i);
        message.id = model::stableMessageID(account.id, gmailID);
        message.accountId = account.id;
        message.gmailMessageId = gmailID;
        message.gmailThreadId = "t" + std::to_string(i);
        message.subject = "Quarterly report draft number " + std::to_string(i) + " with some words";
        message.senderName = "Sender " + std::to_string(i % 97);
        message.senderEmail = "sender" + std::to_string(i % 97) + "@example.org";
        // Snippets that fill one line, two lines, or more than two and are cut.
        message.snippet = "Here is the snippet of message " + std::to_string(i);
        if (i % 3 != 0) message.snippet += ", long enough to wrap onto a second line of the row like real mail does.";
        if (i % 3 == 2) message.snippet += " It goes on about the figures, next quarter's plan and who brings the coffee.";
        // Newest first, about seven minutes apart: message 199 is 1,393 minutes old.
        message.date = Instant::now() - std::chrono::minutes(i * 7);
        message.internalDate = message.date;
        message.isUnread = i % 3 == 0;
        message.isStarred = i % 11 == 0;
        message.hasAttachments = i % 5 == 0;
        message.labelIds = {"INBOX"};
        message.lastFetchedAt = message.date;
        messages.push_back(message);
    }
    return messages;
}

}  // namespace

int main(int argc, char* argv[]) {
    double step = 600;
    // Stops one short of the end so that argv[i + 1] exists; a --step without a value keeps the
    // default.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--step") == 0) step = std::atof(argv[i + 1]);
    }
    // Must come before the first widget, as it brings up GTK and the stylesheets.
    app::AdwaitaApplication::startStandalone();

    char pattern[] = "/tmp/nalvo-bench-list.XXXXXX";
    // mkdtemp writes the final name into the pattern, which is why that is a writable array.
    const std::filesystem::path home = mkdtemp(pattern);
    GLibScheduler scheduler;
    ScopedScheduler scope(scheduler);
    {
        // The enclosing block ends the state before the scheduler it points to, and before its
        // folder is removed.
        state::AppState::Dependencies dependencies;
        dependencies.folders = Folders::under(home);
        dependencies.preferences = std::make_shared<PreferencesFile>(dependencies.folders.preferencesFile());
        dependencies.http = std::make_shared<gmail::HTTPClient>();
        // A loopback address, so Gmail requests made during the run do not leave the machine.
        dependencies.gmailBaseURL = "http://127.0.0.1:9/gmail/v1/users/me";
        dependencies.scheduler = &scheduler;
        state::AppState state(std::move(dependencies));
        model::MailAccount account;
        account.id = UUID::random();
        account.email = "bench@example.com";
        account.colorName = "teal";
        state.accountStore().upsertAccount(account);
        nalvo::state::PropertyWriter::set(state.accountList().accounts, {account});
        model::MailLabel inbox;
        inbox.id = UUID::random();
        inbox.accountId = account.id;
        inbox.gmailLabelId = "INBOX";
        inbox.name = "INBOX";
        inbox.type = "system";
        state.messageStore().replaceLabels({inbox}, account.id);
        const auto messages = makeMessages(account, 5000);
        // Only the first 200 go into the store; the full set serves later as search results.
        state.messageStore().upsertMessages(std::vector<model::MailMessage>(messages.begin(), messages.begin() + 200));
        state.mailboxList().reloadMailbox();

        // The empty frame: the same window size, redrawn every frame, nothing in it.
        std::vector<double> empty;
        {
            Gtk::Window window;
            window.set_default_size(460, 800);
            auto* area = Gtk::make_managed<Gtk::DrawingArea>();
            area->set_draw_func([](const Cairo::RefPtr<Cairo::Context>&, int, int) {});
            window.set_child(*area);
            window.present();
            iterateUntil([&] { return area->get_mapped(); });
            FrameTimer timer(window);
            timer.record(true);
            int frames = 0;
            // Without queue_draw on each tick the clock would have nothing to paint and could go
            // idle. The 300th call returns false, which removes the callback.
            area->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
                area->queue_draw();
                return ++frames < 300;
            });
            iterateUntil([&] { return frames >= 300; });
            empty = timer.samples();
            window.hide();
        }

        Gtk::Window window;
        window.set_default_size(460, 800);
        window.present();
        iterateUntil([&] { return window.get_mapped(); });
        FrameTimer timer(window);
        timer.record(true);
        // Taken before the view is constructed, so that building it counts as well.
        const auto shownAt = std::chrono::steady_clock::now();
        auto* view = Gtk::make_managed<list::InboxListView>(&state);
        window.set_child(*view);
        // A matching count is not enough, as rows are bound to widgets separately; at least one
        // bound row is needed too.
        iterateUntil(
            [&] {
                return view->itemCount() == state.mailboxList().visibleThreads().size() && !view->boundRows().empty();
            },
            std::chrono::seconds(30));
        if (view->itemCount() != 200) std::fprintf(stderr, "expected 200 rows, the list has %u\n", view->itemCount());
        iterateFor(std::chrono::milliseconds(300));
        const double showMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - shownAt).count();
        // Copied here because the samples are cleared before the scroll.
        const auto showFrames = timer.samples();

        // 5,000 search results, scrolled from top to bottom a step per frame; one, two or
        // three senders each.
        std::vector<model::MailThread> results;
        // Message i gets i % 3 earlier ones, so the 5,000 threads hold 9,999 messages in all.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            std::vector<model::MailMessage> thread = {messages[i]};
            for (std::size_t older = 1; older <= i % 3; ++older) {
                auto earlier = messages[i];
                // The suffix gives each copy its own ID: message 2 becomes m2-1 and m2-2, from
                // Earlier Sender 3 and 4. The Gmail thread ID stays the same.
                earlier.gmailMessageId += "-" + std::to_string(older);
                earlier.id = model::stableMessageID(account.id, earlier.gmailMessageId);
                earlier.senderName = "Earlier Sender " + std::to_string((i + older) % 89);
                earlier.senderEmail = "earlier" + std::to_string((i + older) % 89) + "@example.org";
                earlier.date = messages[i].date - std::chrono::minutes(older);
                earlier.internalDate = earlier.date;
                thread.push_back(earlier);
            }
            results.push_back(model::MailThread::makeThread(std::move(thread)));
        }
        // The results are set before the search turns active, so they are in place when the flag's
        // change is announced.
        nalvo::state::PropertyWriter::set(state.search().searchThreads, results);
        nalvo::state::PropertyWriter::set(state.search().isSearchActive, true);
        iterateUntil([&] { return view->itemCount() == 5000; });
        iterateFor(std::chrono::milliseconds(300));
        // Drops the frames spent on swapping in the results, so that the figures cover scrolling
        // alone.
        timer.clear();
        auto adjustment = view->scroller().get_vadjustment();
        bool done = false;
        view->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
            // Read again on every frame, because the total height may change while rows are laid
            // out. With a fixed height of 10,000, a page of 800 and a step of 600, the end is
            // 9,200 and is reached on the 16th frame.
            const double end = adjustment->get_upper() - adjustment->get_page_size();
            adjustment->set_value(std::min(end, adjustment->get_value() + step));
            done = adjustment->get_value() >= end;
            return !done;
        });
        iterateUntil([&] { return done; }, std::chrono::seconds(600));
        // Lets the last scrolled frame finish painting before the samples are copied.
        iterateFor(std::chrono::milliseconds(100));
        const auto scroll = timer.samples();
        timer.record(false);

        const double emptyP95 = percentile(empty, 0.95);
        std::printf("empty frame:        %4zu frames  p50 %6.2f ms  p95 %6.2f ms\n", empty.size(), percentile(empty, 0.5),
                    emptyP95);
        std::printf("show 200 rows:      %.1f ms to rows on screen; %zu frames  p95 %6.2f ms  max %6.2f ms\n", showMs,
                    showFrames.size(), percentile(showFrames, 0.95), percentile(showFrames, 1.0));
        const double scrollP95 = percentile(scroll, 0.95);
        std::printf("scroll 5,000 rows:  %4zu frames  p50 %6.2f ms  p95 %6.2f ms  (goal p95 < 8 ms; %.1fx the empty frame)\n",
                    scroll.size(), percentile(scroll, 0.5), scrollP95, emptyP95 > 0 ? scrollP95 / emptyP95 : 0.0);
        window.hide();
        // Handles events left over from hiding while the state that the view points to still
        // exists.
        iterateFor(std::chrono::milliseconds(50));
    }
    std::filesystem::remove_all(home);
    return 0;
}
