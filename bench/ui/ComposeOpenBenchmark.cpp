// New Message to a focused, editable body: what Ctrl+N runs (a new draft, its compose
// window, the body asked for the focus) until the body has the keyboard focus and the
// window has painted that frame, against a bare window holding a Gtk::TextView that
// is presented and focused the same way, all in one run.
//
// Each round presses New Message after a pause (the program has a compose window built
// ahead by then), and once more right after that window closed, before the next one is
// built ahead: that window is built on demand, as for a reply.
//
//   nalvo-bench-compose [ROUNDS]   (default 7; medians in milliseconds and their ratios)
//
// Goal: the compose window after a pause at most 2x the bare window. Run under the
// display and GSK_RENDERER the tests use.

#include "BenchHome.h"
#include "app/NalvoApp.h"
#include "gmail/TokenStore.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "ui/compose/ComposeForm.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/editor/RichTextEditor.h"

#include <glibmm/main.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool iterateUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// Milliseconds from `start` until `ready` holds and the window painted a frame after it.
double untilPainted(Clock::time_point start, Gtk::Window*& window, const std::function<bool()>& ready) {
    if (!iterateUntil([&] { return ready() && window && window->get_realized(); })) return -1;
    bool painted = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }),
                                                    &painted);
    gtk_widget_queue_draw(GTK_WIDGET(window->gobj()));
    iterateUntil([&] { return painted; });
    g_signal_handler_disconnect(clock, handler);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

nalvo::UUID seedAccount(const nalvo::Folders& folders) {
    const auto account = benchAccount();
    nalvo::store::AccountStore(nalvo::store::sharedDatabase(folders)).upsertAccount(account);
    return account.id;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char pattern[] = "/tmp/nalvo-bench-compose.XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    const auto account = seedAccount(nalvo::Folders::under(home));
    nalvo::app::NalvoApp::Options options;
    options.flags = Gio::Application::Flags::NON_UNIQUE;
    options.setup = [home, account] { return offlineSetup(home, account); };
    auto application = nalvo::app::NalvoApp::create(std::move(options));
    std::vector<double> compose, onDemand, bare;
    application->signal_activate().connect(
        [&] {
            Glib::signal_idle().connect_once([&] {
                auto* state = application->appState();
                iterateUntil([&] { return state && !state->accountList().accounts.get().empty(); });
                // Ctrl+N as the command runs it, then the body asked for the focus; the
                // window closes again (unchanged, at once) afterwards.
                const auto newMessage = [&]() -> double {
                    Gtk::Window* window = nullptr;
                    nalvo::ui::ComposeForm* form = nullptr;
                    const auto start = Clock::now();
                    state->composeNewMessage(std::nullopt);
                    const double ms = untilPainted(start, window, [&] {
                        if (!window) {
                            auto windows = application->windows().windows(nalvo::app::WindowRole::compose);
                            if (windows.empty()) return false;
                            window = windows.front();
                            form = static_cast<nalvo::ui::ComposeWindow*>(window->get_child())->form();
                            form->focus(nalvo::compose_rules::FocusField::body);
                        }
                        auto& body = form->editor().view();
                        return body.has_focus() && body.get_editable();
                    });
                    if (!form) return -1;
                    form->cancel();
                    iterateUntil([&] { return application->windows().windows(nalvo::app::WindowRole::compose).empty(); });
                    return ms;
                };
                // A pause: the window built ahead is ready and nothing else is pending.
                const auto pause = [&] {
                    iterateUntil([&] { return application->hasPreparedComposeWindow(); });
                    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
                };
                for (int round = 0; round < rounds; ++round) {
                    pause();
                    compose.push_back(newMessage());
                    if (compose.back() < 0) return application->quit();
                    if (!application->hasPreparedComposeWindow()) onDemand.push_back(newMessage());
                    pause();

                    // The yardstick: a bare window with a text view, focused.
                    Gtk::Window* plain = nullptr;
                    Gtk::TextView* text = nullptr;
                    const auto start = Clock::now();
                    plain = new Gtk::Window();
                    plain->set_default_size(720, 800);
                    text = Gtk::make_managed<Gtk::TextView>();
                    plain->set_child(*text);
                    plain->present();
                    text->grab_focus();
                    bare.push_back(untilPainted(start, plain, [&] { return text->has_focus() && text->get_editable(); }));
                    delete plain;
                }
                std::printf("compose window after a pause: median %.1f ms over %d rounds\n", median(compose), rounds);
                std::printf("compose window built on demand: median %.1f ms over %zu rounds\n", median(onDemand),
                            onDemand.size());
                std::printf("bare text view: median %.1f ms\n", median(bare));
                const double yardstick = std::max(median(bare), 0.001);
                std::printf("ratio %.2f (goal at most 2), built on demand %.2f\n", median(compose) / yardstick,
                            median(onDemand) / yardstick);
                application->quit();
            });
        },
        /*after=*/true);
    char* args[] = {argv[0], nullptr};
    const int status = application->run(1, args);
    std::filesystem::remove_all(home);
    return status;
}
