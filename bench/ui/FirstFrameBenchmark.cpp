// Process start to the main window's first painted frame.
//
//   nalvo-bench-ui          Nalvo signed in over a throwaway home whose cache holds one
//                           account's inbox of 300 conversations; exits after the first
//                           frame and says how many rows it held (goal: the rows are there)
//   nalvo-bench-ui --empty  Nalvo over an empty home (the sign-in page)
//   nalvo-bench-ui --home DIR   Nalvo over an existing home (the database is there)
//   nalvo-bench-ui --seed DIR   writes that home (the cached inbox) and exits, so a timed
//                           start over it does not include the seeding
//   nalvo-bench-ui --bare-adwaita   a bare window with libadwaita initialised, in this
//                           program (what libadwaita's start adds; not the yardstick)
//
// --stop-at-frame (with any of them) ends the process at the first frame: an outside timer
// then measures exec to first frame rather than exec to an orderly exit.
//
// The yardstick is nalvo-bench-adwaita-window: a bare libadwaita window of the same size
// with a header bar, in a C program that links libadwaita only (the design requires
// libadwaita, so its start is not ours to save). nalvo-bench-bare-window, a bare gtkmm
// window in a program that links gtkmm only, is a second line.
// Goal: Nalvo's first frame, rows included, at most 1.3x the libadwaita window in CPU and
// wall time, whole process, over a seeded home. Each run prints its own figure
// (milliseconds from main() to the first frame); for whole-process figures time the
// commands in turn from outside, under the same display and GSK_RENDERER:
//   nalvo-bench-ui --seed /tmp/home
//   /usr/bin/time -v nalvo-bench-ui --home /tmp/home --stop-at-frame
//   /usr/bin/time -v nalvo-bench-adwaita-window --stop-at-frame
//   /usr/bin/time -v nalvo-bench-bare-window --stop-at-frame

#include "BenchHome.h"
#include "FirstFrame.h"
#include "app/NalvoApp.h"
#include "gmail/TokenStore.h"
#include "model/MailLabel.h"
#include "model/StableMessageID.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/MessageStore.h"
#include "ui/list/InboxListView.h"

#include <adwaita.h>
#include <gtkmm/application.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

Gtk::Widget* findNamed(Gtk::Widget& root, const Glib::ustring& name) {
    if (root.get_name() == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findNamed(*child, name)) return found;
    return nullptr;
}

// Rows of the message list that were bound, and so drawn, in the frame.
std::size_t paintedRows(Gtk::Window& window) {
    auto* list = dynamic_cast<nalvo::list::InboxListView*>(findNamed(window, "inbox-list-view"));
    return list && list->get_mapped() ? list->boundRows().size() : 0;
}

int runBareAdwaita(char* program) {
    auto application = Gtk::Application::create("com.orvendalim.NalvoBench.Bare", Gio::Application::Flags::NON_UNIQUE);
    application->signal_startup().connect([] { adw_init(); });
    return firstframe::runBareWindow(application, program);
}

// One account and its cached inbox, as a previous run leaves them.
nalvo::UUID seedCachedInbox(const nalvo::Folders& folders, int conversations) {
    using namespace nalvo;
    auto db = store::sharedDatabase(folders);
    const model::MailAccount account = benchAccount();
    store::AccountStore(db).upsertAccount(account);
    store::MessageStore messages(db);
    std::vector<model::MailLabel> labels;
    for (const char* id : {"INBOX", "UNREAD", "STARRED"})
        labels.push_back({UUID::random(), account.id, id, id, "system"});
    messages.replaceLabels(labels, account.id);
    std::vector<model::MailMessage> page;
    const Instant now = Instant::now();
    for (int i = 0; i < conversations; ++i) {
        model::MailMessage m;
        m.gmailMessageId = "m" + std::to_string(i);
        m.id = model::stableMessageID(account.id, m.gmailMessageId);
        m.accountId = account.id;
        m.gmailThreadId = "t" + std::to_string(i);
        m.subject = "Quarterly planning notes, part " + std::to_string(i);
        m.senderName = "Sender " + std::to_string(i % 40);
        m.senderEmail = "sender" + std::to_string(i % 40) + "@example.org";
        m.snippet = "A short summary of what was agreed, with the next steps and who takes them on.";
        m.date = now - std::chrono::minutes(17 * i);
        m.internalDate = m.date;
        m.isUnread = i % 4 == 0;
        m.labelIds = {"INBOX"};
        if (m.isUnread) m.labelIds.push_back("UNREAD");
        m.lastFetchedAt = now;
        page.push_back(std::move(m));
    }
    messages.upsertMessages(page);
    return account.id;
}

std::filesystem::path seededAccountFile(const std::filesystem::path& home) { return home / "bench-account"; }

// The account a --seed run wrote; a home seeded before the file existed is asked through
// the database.
std::optional<nalvo::UUID> seededAccount(const std::filesystem::path& home) {
    std::ifstream file(seededAccountFile(home));
    std::string text;
    if (file >> text) return nalvo::UUID::parse(text);
    const auto accounts = nalvo::store::AccountStore(nalvo::store::sharedDatabase(nalvo::Folders::under(home))).loadAccounts();
    if (accounts.empty()) return std::nullopt;
    return accounts.front().id;
}

int runNalvo(int argc, char* argv[], const char* keptHome, bool empty) {
    char pattern[] = "/tmp/nalvo-bench-ui.XXXXXX";
    const std::filesystem::path home = keptHome ? keptHome : mkdtemp(pattern);
    std::optional<nalvo::UUID> account;
    if (!keptHome && !empty) account = seedCachedInbox(nalvo::Folders::under(home), 300);
    // The seeded account keeps its token in memory: give it one again. Its id is read
    // from beside the database, so the timed start opens the database once, as Nalvo does.
    if (keptHome) account = seededAccount(home);
    // A signed-in user's program has a Google client configured (no sign-in placeholder).
    if (account) setenv("NALVO_GOOGLE_CLIENT_ID", "bench", 0);
    nalvo::app::NalvoApp::Options options;
    options.flags = Gio::Application::Flags::NON_UNIQUE;
    options.setup = [home, account] { return offlineSetup(home, account); };
    auto application = nalvo::app::NalvoApp::create(std::move(options));
    application->signal_activate().connect(
        [application] {
            if (auto* window = application->mainWindow()) {
                Glib::RefPtr<Gtk::Application> base = application;
                firstframe::quitAfterFirstFrame(*window, base, paintedRows);
            }
        },
        /*after=*/true);
    const int status = application->run(argc, argv);
    if (!keptHome) std::filesystem::remove_all(home);
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    firstframe::started = firstframe::Clock::now();
    firstframe::readStopAtFrame(argc, argv);
    const bool bareAdwaita = argc > 1 && std::strcmp(argv[1], "--bare-adwaita") == 0;
    const bool empty = argc > 1 && std::strcmp(argv[1], "--empty") == 0;
    char* args[] = {argv[0], nullptr};
    // --home DIR: start over an existing home (a later start: the database exists).
    const char* home = argc > 2 && std::strcmp(argv[1], "--home") == 0 ? argv[2] : nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--seed") == 0) {
        const auto account = seedCachedInbox(nalvo::Folders::under(argv[2]), 300);
        std::ofstream(seededAccountFile(argv[2])) << account.text();
        return 0;
    }
    return bareAdwaita ? runBareAdwaita(argv[0]) : runNalvo(1, args, home, empty);
}
