// CPU time of a window that sits idle: nothing changes, nothing is typed, no mail arrives.
//
//   nalvo-bench-idle [seconds]             Nalvo signed in: one account with a synced inbox,
//                                          served by the stand-in Gmail on 127.0.0.1
//   nalvo-bench-idle --sign-in [seconds]   Nalvo with no account: the sign-in page
//   nalvo-bench-idle --bare [seconds]      a bare gtkmm window, the yardstick
//   nalvo-bench-idle --after-undo [seconds]
//                                          signed in, after a send held for Undo Send was
//                                          undone (its compose window open again)
//   nalvo-bench-idle --after-two-sends [seconds]
//                                          signed in, after two sends 2 s apart with Undo
//                                          Send on, both gone out
//
// Each waits until its window has painted and settled for three seconds (the signed-in one
// with no sync running and the rows shown), then measures for `seconds` (default 30) the
// process's own user + system CPU time and the frames the window painted. Goal: 0.0 s and
// no frames for all of them. The stand-in Gmail runs in a child process, so its threads are
// not counted.

#include "BenchHome.h"
#include "app/NalvoApp.h"
#include "gmail/TokenStore.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "support/MailboxGenerator.h"
#include "support/StatefulGmailServer.h"
#include "state/AppState.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>
#include <glibmm/main.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The stand-in Gmail in a child process; its port is read back through a pipe. The child
// ends when the parent closes its end of the second pipe (or dies).
struct StandInProcess {
    pid_t pid = -1;
    int release = -1;
    int port = 0;
};

StandInProcess startStandIn() {
    int portPipe[2];
    int releasePipe[2];
    if (pipe(portPipe) != 0 || pipe(releasePipe) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(portPipe[0]);
        close(releasePipe[1]);
        nalvo::test::StatefulGmailServer server;
        nalvo::test::MailboxGenerator generator(20240101);
        nalvo::test::MailboxGeneratorOptions options;
        options.messageCount = 400;
        options.inboxPercent = 60;
        generator.populate(server.model(), options);
        const int port = server.port();
        if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
        char byte;
        while (read(releasePipe[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(portPipe[1]);
    close(releasePipe[0]);
    StandInProcess standIn{pid, releasePipe[1], 0};
    if (read(portPipe[0], &standIn.port, sizeof standIn.port) != sizeof standIn.port) std::exit(1);
    close(portPipe[0]);
    return standIn;
}

void stopStandIn(StandInProcess& standIn) {
    if (standIn.pid < 0) return;
    close(standIn.release);
    waitpid(standIn.pid, nullptr, 0);
    standIn.pid = -1;
}

struct Measurement {
    int seconds = 30;
    Gtk::Window* window = nullptr;
    std::function<bool()> settled;  // true once the window has reached its resting state
    Glib::RefPtr<Gtk::Application> application;
    const char* what = "";
    int frames = 0;
    double cpuAtStart = 0;
    bool measuring = false;
};

void countFrame(GdkFrameClock*, gpointer data) {
    auto* measurement = static_cast<Measurement*>(data);
    if (measurement->measuring) ++measurement->frames;
}

void finish(Measurement& m) {
    const double cpu = processCPUSeconds() - m.cpuAtStart;
    std::printf("%s: idle CPU over %d s: %.3f s (%.2f%% of a core), frames painted: %d (goal: 0.0 s, 0 frames)\n",
                m.what, m.seconds, cpu, 100.0 * cpu / m.seconds, m.frames);
    std::fflush(stdout);
    m.application->quit();
}

// Polls (twice a second, a negligible cost) until the window has been settled for three
// seconds in a row (entrance animations over, no sync running), then measures.
void measureWhenSettled(Measurement& m) {
    const auto giveUpAt = Clock::now() + std::chrono::seconds(90);
    auto quietSince = std::make_shared<std::optional<Clock::time_point>>();
    Glib::signal_timeout().connect(
        [&m, giveUpAt, quietSince] {
            const auto now = Clock::now();
            if (!m.window->get_mapped() || !m.settled()) quietSince->reset();
            else if (!*quietSince) *quietSince = now;
            const bool late = now > giveUpAt;
            if (!late && (!*quietSince || now - **quietSince < std::chrono::seconds(3))) return true;
            if (late) std::printf("%s: did not settle within 90 s; measuring as it is\n", m.what);
            GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(m.window->gobj()));
            g_signal_connect(clock, "after-paint", G_CALLBACK(countFrame), &m);
            m.cpuAtStart = processCPUSeconds();
            m.measuring = true;
            Glib::signal_timeout().connect_once([&m] { finish(m); }, static_cast<unsigned>(m.seconds) * 1000);
            return false;
        },
        500);
}

int runBare(Measurement& m) {
    auto application = Gtk::Application::create("com.orvendalim.NalvoBench.IdleBare", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<Gtk::ApplicationWindow> window;
    m.application = application;
    m.what = "bare window";
    m.settled = [] { return true; };
    application->signal_activate().connect([&] {
        window = std::make_unique<Gtk::ApplicationWindow>();
        window->set_default_size(960, 640);
        window->set_child(*Gtk::make_managed<Gtk::Label>("Nalvo"));
        application->add_window(*window);
        m.window = window.get();
        window->present();
        measureWhenSettled(m);
    });
    char* args[] = {const_cast<char*>("nalvo-bench-idle"), nullptr};
    return application->run(1, args);
}

// What happens in the signed-in window before it is left idle.
enum class Scenario { none, undoneSend, twoSends };

// Sends a message to Grace as the compose window does, with Undo Send on.
void sendToGrace(nalvo::state::AppState& state, const nalvo::UUID& accountID, const std::string& subject) {
    nalvo::state::ComposeDraft draft;
    draft.id = nalvo::UUID::random();
    draft.accountId = accountID;
    draft.to = "grace@example.org";
    draft.subject = subject;
    draft.bodyPlain = subject + " in words";
    state.compose().openComposeWindow(draft);
    nalvo::spawn<bool>(state.scheduler(), state.compose().sendDraft(draft), [&state, id = draft.id](auto) {
        state.compose().closeCompose(id);
    });
}

// Plays the scenario once the window first shows its rows; `done` turns true when it is over.
void playScenario(const Glib::RefPtr<nalvo::app::NalvoApp>& application, Scenario scenario, nalvo::UUID accountID,
                  std::shared_ptr<bool> done) {
    Glib::signal_timeout().connect(
        [application, scenario, accountID, done] {
            auto* state = application->appState();
            if (!state || state->mailboxList().visibleThreads().empty() || state->mailSync().isSyncing.get()) return true;
            state->preferences().assign(&nalvo::state::PreferencesState::undoSendDelay, std::int64_t{10});
            sendToGrace(*state, accountID, "First");
            if (scenario == Scenario::undoneSend) {
                Glib::signal_timeout().connect(
                    [state, done] {
                        if (!state->compose().pendingSend.get()) return true;
                        state->compose().cancelPendingSend();
                        *done = true;
                        return false;
                    },
                    100);
            } else {
                Glib::signal_timeout().connect_once(
                    [state, accountID, done] {
                        sendToGrace(*state, accountID, "Second");
                        *done = true;
                    },
                    2000);
            }
            return false;
        },
        200);
}

int runNalvo(Measurement& m, bool signedIn, Scenario scenario = Scenario::none) {
    char pattern[] = "/tmp/nalvo-bench-idle.XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    const nalvo::Folders folders = nalvo::Folders::under(home);
    StandInProcess standIn;
    std::string baseURL = "http://127.0.0.1:9/gmail/v1/users/me";
    std::optional<nalvo::UUID> accountID;
    if (signedIn) {
        standIn = startStandIn();
        baseURL = "http://127.0.0.1:" + std::to_string(standIn.port) + "/gmail/v1/users/me";
        // The launch then asks no one beyond the stand-in.
        const auto account = benchAccount("me@example.com");
        nalvo::store::AccountStore(nalvo::store::sharedDatabase(folders)).upsertAccount(account);
        accountID = account.id;
    }

    nalvo::app::NalvoApp::Options options;
    options.flags = Gio::Application::Flags::NON_UNIQUE;
    options.setup = [folders, baseURL, accountID] {
        nalvo::app::ServiceSetup setup;
        setup.folders = folders;
        setup.credentials = [] { return nalvo::gmail::OAuthClientCredentials{"bench", ""}; };
        setup.gmailBaseURL = baseURL;
        auto tokens = std::make_unique<nalvo::gmail::InMemoryTokenStore>();
        if (accountID)
            tokens->saveTokens({"test-access-token", "1//refresh", nalvo::Instant::now() + std::chrono::hours(24)},
                               *accountID);
        setup.tokenStore = std::move(tokens);
        return setup;
    };
    auto application = nalvo::app::NalvoApp::create(std::move(options));
    m.application = application;
    m.what = !signedIn                          ? "sign-in page"
             : scenario == Scenario::undoneSend ? "signed-in window after an undone send"
             : scenario == Scenario::twoSends   ? "signed-in window after two overlapping sends"
                                                : "signed-in window";
    auto played = std::make_shared<bool>(scenario == Scenario::none);
    m.settled = [application, signedIn, played] {
        auto* state = application->appState();
        if (!state) return false;
        if (!signedIn) return true;
        return *played && !state->compose().hasSendToFinish() && !state->mailSync().isSyncing.get() &&
               !state->statusLine().statusMessage.get() && !state->mailboxList().visibleThreads().empty();
    };
    application->signal_activate().connect(
        [&m, application, scenario, accountID, played] {
            if (auto* window = application->mainWindow()) {
                m.window = window;
                if (scenario != Scenario::none) playScenario(application, scenario, *accountID, played);
                measureWhenSettled(m);
            }
        },
        /*after=*/true);
    char* args[] = {const_cast<char*>("nalvo-bench-idle"), nullptr};
    const int status = application->run(1, args);
    stopStandIn(standIn);
    std::filesystem::remove_all(home);
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    Measurement m;
    int mode = 0;  // 0 signed in, 1 sign-in page, 2 bare
    Scenario scenario = Scenario::none;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sign-in") == 0) mode = 1;
        else if (std::strcmp(argv[i], "--bare") == 0) mode = 2;
        else if (std::strcmp(argv[i], "--after-undo") == 0) scenario = Scenario::undoneSend;
        else if (std::strcmp(argv[i], "--after-two-sends") == 0) scenario = Scenario::twoSends;
        else m.seconds = std::max(1, std::atoi(argv[i]));
    }
    if (mode == 2) return runBare(m);
    return runNalvo(m, mode == 0, mode == 0 ? scenario : Scenario::none);
}
