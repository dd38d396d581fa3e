// Resident memory of the UI process after opening 20 conversations one after the
// other in the reading pane, each shown in full: every open section's body loaded,
// revealed and measured. Conversations come from a store filled beforehand (eight
// messages each, half HTML, bodies fresh, synced moments ago), so nothing touches the
// network.
//
//   nalvo-bench-conversation-memory [--conversations N] [--collapse 0|1]
//   (NALVO_BENCH_MAPPINGS=1 also lists the largest mappings by resident size,
//    NALVO_BENCH_MAPPINGS_ALL=1 all of them, to compare with the yardstick's)
//   nalvo-bench-conversation-memory --bare [--conversations N]
//
// Prints this process's resident memory before and after (VmRSS, and its peak VmHWM)
// and, apart, that of the web content processes. Goal: the UI process at most 1.1x the
// yardstick's resident memory. Run under the same display and GSK_RENDERER as the other view benchmarks.
// The yardstick, run first in a process of its own (`--bare`), is a window holding
// one plain web view that loads the same HTML bodies one after the other: what any
// program showing mail in a web view on this display pays before any of our code.

#include "support/PropertyWriter.h"
#include "app/AdwaitaApplication.h"
#include "base/GLibScheduler.h"
#include "base/HeapSettings.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "model/MailThread.h"
#include "ui/webkit/WebKitLayer.h"
#include "render/ImageAddressPolicy.h"
#include "state/AppState.h"
#include "ui/reading/MessageDetailView.h"
#include "ui/reading/ThreadMessageSection.h"

#include <adwaita.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <cctype>
#include <string>
#include <glib.h>
#include <unistd.h>
#include <vector>
#include <webkit/webkit.h>

using namespace nalvo;

namespace {

constexpr int kMessagesPerConversation = 8;

Task<std::string> token() { co_return "bench-token"; }

// kB of a "/proc/<pid>/status" field.
long statusField(const std::string& pid, const std::string& field) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// The web content processes started by this process.
long webProcessesKB() {
    long total = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "status");
        std::string line;
        std::string parent;
        while (std::getline(stat, line))
            if (line.rfind("PPid:", 0) == 0) parent = std::to_string(std::atol(line.c_str() + 5));
        if (parent == self) total += statusField(pid, "VmRSS");
    }
    return total;
}

// The largest file mappings by resident size, to tell library pages from our own.
void printLargestMappings() {
    std::ifstream in("/proc/self/smaps");
    std::map<std::string, long> byFile;
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            const auto slash = line.find('/');
            current = slash == std::string::npos ? "[anonymous]" : line.substr(slash);
        } else if (line.rfind("Rss:", 0) == 0) {
            byFile[current] += std::atol(line.c_str() + 4);
        }
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [file, kb] : byFile) sorted.emplace_back(kb, file);
    std::sort(sorted.rbegin(), sorted.rend());
    const std::size_t shown = std::getenv("NALVO_BENCH_MAPPINGS_ALL") ? sorted.size() : 8;
    for (std::size_t i = 0; i < sorted.size() && i < shown; ++i)
        std::printf("  %8.1f MB  %s\n", sorted[i].first / 1024.0, sorted[i].second.c_str());
}

// Resident kB of the mappings whose path contains one of `names`.
long mappingKB(std::initializer_list<const char*> names) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool counting = false;
    long total = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            counting = false;
            for (const char* name : names) counting = counting || line.find(name) != std::string::npos;
        } else if (counting && line.rfind("Rss:", 0) == 0) {
            total += std::atol(line.c_str() + 4);
        }
    }
    return total;
}

std::string htmlBody(int conversation, int message) {
    std::string html = "<div style=\"font-family:sans-serif\"><h2>Update " + std::to_string(conversation) + "." +
                       std::to_string(message) + "</h2>";
    for (int p = 0; p < 12; ++p)
        html += "<p>Paragraph " + std::to_string(p) +
                " with <b>some</b> text, a <a href=\"https://example.com\">link</a> and a table:</p>"
                "<table><tr><td>one</td><td>two</td></tr></table>";
    return html + "<img src=\"https://192.0.2.1/pixel.gif\" width=\"1\" height=\"1\"></div>";
}

// A window with one plain web view loading the bodies one after the other; prints
// "bare <kB>" for the caller.
int runBare(int conversations) {
    Gtk::Window window;
    window.set_default_size(900, 800);
    auto* web = webkit_web_view_new();
    // The bodies' remote pixel would hold the load open: nothing remote is fetched.
    webkit_settings_set_auto_load_images(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(web)), FALSE);
    window.set_child(*Glib::wrap(web));
    window.present();
    bool finished = false;
    g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    for (int c = 0; c < conversations; ++c) {
        finished = false;
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(web), htmlBody(c, 0).c_str(), nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
        if (!finished) {
            std::fprintf(stderr, "bare load %d did not finish\n", c);
            return 1;
        }
    }
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) g_main_context_iteration(nullptr, FALSE);
    std::printf("bare %ld anonymous %ld\n", statusField("self", "VmRSS"), statusField("self", "RssAnon"));
    if (std::getenv("NALVO_BENCH_MAPPINGS")) printLargestMappings();
    return 0;
}

// Runs this program again with --bare and reads its figure; 0 when it failed.
long bareKB(int conversations) {
    gchar* out = nullptr;
    gint status = 0;
    const std::string count = std::to_string(conversations);
    const gchar* args[] = {"/proc/self/exe", "--bare", "--conversations", count.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(args), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                      &out, nullptr, &status, nullptr))
        return 0;
    long kb = 0;
    if (const char* line = out ? std::strstr(out, "bare ") : nullptr) kb = std::atol(line + 5);
    g_free(out);
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    int conversations = 20;
    bool collapse = true;
    bool bare = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare") == 0) bare = true;
    for (int i = 1 + (bare ? 1 : 0); i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--conversations") == 0) conversations = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--collapse") == 0) collapse = std::atoi(argv[i + 1]) != 0;
    }
    // As the program starts; the yardstick too, so only what it shows differs.
    keepHeapThresholdsFixed();
    if (bare) {
        gtk_init();
        Gtk::init_gtkmm_internals();
        adw_init();
        return runBare(conversations);
    }
    app::AdwaitaApplication::startStandalone();
    const long yardstick = bareKB(conversations);
    const long atStart = statusField("self", "VmRSS");

    char pattern[] = "/tmp/nalvo-bench-memory.XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    long before = 0;
    long after = 0;
    long peak = 0;
    long web = 0;
    long anonymous = 0;
    long fileBacked = 0;
    long softwareGL = 0;
    {
        GLibScheduler scheduler;
        ScopedScheduler scope(scheduler);
        state::AppState::Dependencies dependencies;
        dependencies.folders = Folders::under(home);
        dependencies.preferences = std::make_shared<PreferencesFile>(dependencies.folders.preferencesFile());
        dependencies.http = std::make_shared<gmail::HTTPClient>();
        dependencies.gmailBaseURL = "http://127.0.0.1:9/gmail/v1/users/me";  // never reached
        dependencies.scheduler = &scheduler;
        dependencies.downloadsFolder = home / "Downloads";
        dependencies.accessTokens = [](UUID) { return token(); };
        state::AppState state(std::move(dependencies));
        const long withState = statusField("self", "VmRSS");
        nalvo::state::PropertyWriter::set(state.preferences().markReadDelay, -1);
        nalvo::state::PropertyWriter::set(state.preferences().collapseEarlierMessages, collapse);

        render::RemoteImageFetcherOptions fetcherOptions;
        fetcherOptions.addressPolicy = [](std::string_view, std::string_view address) {
            return render::isPublicAddress(address);
        };
        render::WebViewFactory::Options factoryOptions;
        factoryOptions.fetcher = std::make_shared<render::RemoteImageFetcher>(fetcherOptions);
        factoryOptions.filterStoreFolder = home / "filters";
        render::WebViewFactory factory(std::move(factoryOptions));
        render::WebKitLayer web(factory);

        model::MailAccount account;
        account.id = UUID::random();
        account.email = "me@example.com";
        account.colorName = "blue";
        state.accountStore().upsertAccount(account);
        nalvo::state::PropertyWriter::set(state.accountList().accounts, {account});
        const Instant now(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
        std::vector<UUID> selected;
        for (int c = 0; c < conversations; ++c) {
            const std::string threadId = "t" + std::to_string(c);
            for (int m = 0; m < kMessagesPerConversation; ++m) {
                model::MailMessage message;
                message.id = UUID::random();
                message.accountId = account.id;
                message.gmailMessageId = threadId + "-m" + std::to_string(m);
                message.gmailThreadId = threadId;
                message.subject = "Conversation " + std::to_string(c);
                message.senderName = "Sender " + std::to_string(m);
                message.senderEmail = "s" + std::to_string(m) + "@example.org";
                message.snippet = "Snippet of message " + std::to_string(m);
                message.date = now - std::chrono::minutes(100 * (conversations - c) + kMessagesPerConversation - m);
                message.labelIds = {"INBOX"};
                message.isUnread = m == 2;
                message.lastFetchedAt = now;
                state.messageStore().upsertMessage(message);
                model::MailMessageBody body;
                body.messageId = message.id;
                body.bodyText = "Plain text of message " + std::to_string(m) + "\n\nOn Monday, Ann wrote:\n> earlier";
                if (m % 2 == 0) body.bodyHTML = htmlBody(c, m);
                body.toRaw = "me@example.com, Team <team@example.org>";
                body.fetchedAt = now;
                body.expiresAt = now + state::ReadingState::bodyLifetime;
                state.messageStore().upsertBody(body);
                if (m == kMessagesPerConversation - 1) selected.push_back(message.id);
            }
            nalvo::state::PropertyWriter::modify(state.reading().threadSyncedAt, [&](auto& map) {
                map[model::MailThread::conversationKey(account.id, threadId)] = now;
            });
        }
        state.mailboxList().reloadMailbox();

        Gtk::Window window;
        window.set_default_size(900, 800);
        auto* view = Gtk::make_managed<ui::MessageDetailView>(&state, &web);
        window.set_child(*view);
        window.present();
        scheduler.iterateUntil([&] { return view->get_width() > 0; });
        before = statusField("self", "VmRSS");
        std::printf("UI process resident: %.1f MB with GTK, %.1f MB with the state, %.1f MB with the empty pane\n",
                    atStart / 1024.0, withState / 1024.0, before / 1024.0);

        const auto started = std::chrono::steady_clock::now();
        for (int c = 0; c < conversations; ++c) {
            view->setSelection(selected[static_cast<std::size_t>(c)], 1);
            const bool shown = scheduler.iterateUntil(
                [&] {
                    const auto sections = view->sections();
                    if (sections.empty()) return false;
                    for (auto* section : sections) {
                        if (!section->isBodyRevealed()) return false;
                        if (auto* html = section->htmlBodyView(); html && html->loadCount() == 0) return false;
                    }
                    return true;
                },
                std::chrono::seconds(30));
            if (!shown) {
                std::fprintf(stderr, "conversation %d did not show in time\n", c);
                return 1;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        after = statusField("self", "VmRSS");
        peak = statusField("self", "VmHWM");
        anonymous = statusField("self", "RssAnon");
        fileBacked = statusField("self", "RssFile");
        web = webProcessesKB();
        if (std::getenv("NALVO_BENCH_MAPPINGS")) printLargestMappings();
        softwareGL = mappingKB({"libLLVM", "swrast_dri", "kms_swrast"});
        std::printf("opened %d conversations of %d messages (collapse %s) in %.2f s\n", conversations,
                    kMessagesPerConversation, collapse ? "on" : "off", seconds);
        if (const auto& prefetch = state.reading().bodyPrefetchTask.get()) prefetch->cancel();
    }
    std::filesystem::remove_all(home);
    std::printf("UI process resident: %.1f MB before, %.1f MB after (peak %.1f MB); web processes %.1f MB\n",
                before / 1024.0, after / 1024.0, peak / 1024.0, web / 1024.0);
    std::printf("  of which anonymous %.1f MB, mapped files (libraries, fonts, ICU data) %.1f MB\n",
                anonymous / 1024.0, fileBacked / 1024.0);
    // Under Xvfb, Mesa's software renderer maps LLVM into the process; a desktop with
    // a GPU driver does not. Shown apart, the goal is judged on the whole figure.
    if (softwareGL > 0)
        std::printf("  of which the software GL stack %.1f MB: %.1f MB without it\n", softwareGL / 1024.0,
                    (after - softwareGL) / 1024.0);
    if (yardstick > 0)
        std::printf("yardstick, one plain web view loading the same HTML: %.1f MB; ours %.2fx, %+.1f MB\n",
                    yardstick / 1024.0, double(after) / double(yardstick), (after - yardstick) / 1024.0);
    if (yardstick <= 0) {
        std::printf("goal (at most 1.1x the yardstick): not judged, the yardstick did not run\n");
        return 2;
    }
    const double ratio = double(after) / double(yardstick);
    const bool met = ratio <= 1.1;
    std::printf("goal (at most 1.1x the yardstick): %.2fx, %s\n", ratio, met ? "met" : "missed");
    return met ? 0 : 2;
}
