/*
 * Runs the application end to end, from sign-in through sync to the conversation list, inside
 * runApplication's main loop. The WholeFlow tests use the fixture's in-process servers, while the
 * TryStandIn tests mostly launch a separate program, read the settings it writes to a file and
 * build the app from them. In both, the lambda handed to runApplication drives the app and waits
 * on its state, copies what it saw into locals and quits; most checks on those locals follow once
 * the loop has ended. Mail and settings have to be in place before the app is made, and an account
 * has to be listed with no sync running before its mail is read.
 */
#include "app/ShellFixture.h"

#include "viewrules/app/AppConfig.h"
#include "support/MailboxGenerator.h"
#include "ui/list/InboxListView.h"

#include <adwaita.h>
#include <gio/gio.h>
#include <httplib.h>

#include <fstream>
#include <memory>
#include <map>
#include <set>

namespace nalvo::app::testing {
namespace {

using test::ui::runApplication;
using test::ui::waitUntil;

class WholeFlow : public ShellFixture {};

// Sign in through the stand-in sign-in (its browser answers at once), the first
// sync against the stand-in Gmail, and the account and its mail in the state
// object and the main window.
TEST_F(WholeFlow, SignsInSyncsAndShowsTheAccount) {
    // The mailbox is filled before makeApp(), so the first sync already finds mail. The fixed seed
    // 7 makes the generated messages the same on each run.
    test::MailboxGeneratorOptions options;
    options.messageCount = 60;
    options.inboxPercent = 60;
    test::MailboxGenerator(7).populate(gmail.model(), options);
    makeApp();

    // Filled inside the lambda and checked after the loop has ended, as the app's state is read
    // only while it runs. A failing ASSERT in the lambda returns from the lambda alone, so
    // app->quit() is then not reached.
    std::vector<model::MailAccount> accounts;
    std::size_t threads = 0;
    unsigned listedRows = 0;
    std::optional<std::string> status;
    bool tokensStored = false;
    const int status_ = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        ASSERT_TRUE(app->mainWindow()->activate_action("app.add-account"));
        // Both halves are needed: isSyncing can also be false before the sign-in has added
        // anything, so an idle sync alone would let the test go on with an empty account list, and
        // accounts.front() below would be invalid.
        ASSERT_TRUE(waitUntil(
            [&] { return !state().accountList().accounts.get().empty() && !state().mailSync().isSyncing.get(); },
            std::chrono::seconds(30)));
        accounts = state().accountList().accounts.get();
        threads = state().mailboxList().threads.get().size();
        status = state().statusLine().statusMessage.get();
        // Looks the tokens up under the new account's id, which shows that the sign-in saved them
        // under the same id as the account in the list.
        tokensStored = tokens->loadTokens(accounts.front().id).has_value();

        auto* list = dynamic_cast<nalvo::list::InboxListView*>(test::ui::findByName(*app->mainWindow(), "inbox-list-view"));
        ASSERT_NE(list, nullptr);
        // The state can hold threads before the widget has rows, so the row count is taken only
        // once the list can be drawn and is not empty.
        ASSERT_TRUE(waitUntil([&] { return list->is_drawable() && list->itemCount() > 0; }));
        listedRows = list->itemCount();
        test::ui::waitForFrames(*app->mainWindow());
        EXPECT_FALSE(test::ui::saveScreenshot(*app->mainWindow(), "main-window-signed-in").empty());
        app->quit();
    });

    EXPECT_EQ(status_, 0);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().email, "ada@example.com");
    EXPECT_TRUE(accounts.front().lastSyncAt.has_value());
    EXPECT_TRUE(tokensStored);
    EXPECT_GT(threads, 0u);
    EXPECT_EQ(status, "Connected ada@example.com");
    // One row for each conversation, not for each message: the 60 generated messages may form
    // fewer threads.
    EXPECT_EQ(listedRows, threads);
    // The sign-in went through the browser step and the token endpoint.
    EXPECT_EQ(oauth.openedURLs().size(), 1u);
    EXPECT_GE(gmail.requestCount("GET", "/messages"), 1u);
}

// Signed in a moment after start, as scripts/try.sh does, while the launch still reads
// the keyring for the accounts it found: the launch keeps the new account in the list
// beside the earlier one, and both sync.
TEST_F(WholeFlow, AnAccountAddedWhileTheLaunchReadsTheKeyringStaysAndSyncs) {
    // Seeded before makeApp() so that the launch finds this account; its id also tells SlowKeyring
    // which lookup to hold up.
    const auto earlier = seedSignedInAccount("old@example.org");
    // Shared between the test, which waits on it and releases it, and the token store, which is
    // handed over to the app.
    auto gate = std::make_shared<SlowKeyring::Gate>();
    // Has to be set before makeApp(), because the wrapper goes around the token store the app is
    // built with.
    wrapTokenStore = [&](std::unique_ptr<gmail::TokenStore> inner) -> std::unique_ptr<gmail::TokenStore> {
        return std::make_unique<SlowKeyring>(std::move(inner), earlier.id.text(), gate);
    };
    makeApp();
    // Compares the account as well as the subject: the same message is expected under both
    // accounts below, so the subject alone could not tell which of them synced.
    const auto listHolds = [&](const std::string& subject, const UUID& accountID) {
        for (const auto& thread : state().mailboxList().threads.get())
            for (const auto& message : thread.messages)
                if (message.subject == subject && message.accountId == accountID) return true;
        return false;
    };
    const int status = runApplication(app, [&] {
        // Whatever fails, the keyring answers before the program quits.
        const auto releaseAtEnd = std::unique_ptr<SlowKeyring::Gate, void (*)(SlowKeyring::Gate*)>(
            gate.get(), [](SlowKeyring::Gate* held) { held->release(); });
        // The new account is added only after the launch is known to be stuck in its keyring read;
        // otherwise the two might not overlap and the test would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return gate->isHolding(); })) << "the launch never read the keyring";
        ASSERT_TRUE(app->mainWindow()->activate_action("app.add-account"));
        UUID added;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The list may already hold the earlier account, so the new one is found by its
                // email, not by its position or by the list being non-empty.
                for (const auto& account : state().accountList().accounts.get())
                    if (account.email == "ada@example.com") {
                        // Kept for the checks further down, which ask about this account by id.
                        added = account.id;
                        return !state().mailSync().isSyncing.get();
                    }
                return false;
            },
            std::chrono::seconds(30)));
        // Shows that the whole sign-in took place while the launch was still waiting. Had loading
        // finished already, the list could no longer be overwritten by it and the later checks
        // would pass for the wrong reason.
        EXPECT_FALSE(state().accountList().hasLoadedAccounts.get()) << "the keyring was to be still reading";
        // The launch may now finish. On this path the gate is released a second time when
        // releaseAtEnd goes out of scope.
        gate->release();
        ASSERT_TRUE(waitUntil(
            [&] { return state().accountList().hasLoadedAccounts.get() && !state().mailSync().isSyncing.get(); },
            std::chrono::seconds(30)));
        std::vector<std::string> emails;
        for (const auto& account : state().accountList().accounts.get()) emails.push_back(account.email);
        // The order counts too: the account found at launch stays ahead of the one added
        // meanwhile.
        EXPECT_EQ(emails, (std::vector<std::string>{"old@example.org", "ada@example.com"}));
        EXPECT_FALSE(state().accountList().accountIDsNeedingSignIn.get().contains(added));

        // Mail that comes later reaches the new account on the next sync (Ctrl+S).
        gmail.model().addMessage("From: Bo <bo@example.org>\r\nSubject: After the launch\r\n\r\nHello\r\n",
                                 test::GmailAddOptions{{"INBOX", "UNREAD"}});
        // The keys go to the window through real input, so it has to be the active one before they
        // are pressed.
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == app->mainWindow(); }));
        ASSERT_TRUE(test::ui::pressKeys(*app->mainWindow(), "ctrl+s"));
        EXPECT_TRUE(waitUntil([&] { return listHolds("After the launch", added); }, std::chrono::seconds(30)))
            << "the added account does not sync";
        // Both accounts read the same Gmail model, so the one added message has to turn up under
        // the earlier account as well.
        EXPECT_TRUE(listHolds("After the launch", earlier.id));
        test::ui::waitUntilQuiet(*app->mainWindow());
        EXPECT_FALSE(test::ui::saveScreenshot(*app->mainWindow(), "account-added-during-launch").empty());
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// The program of scripts/try.sh, run as the user would: Nalvo's own settings point
// at it, and a browser answers its sign-in page over HTTP.
class TryStandIn : public ::testing::Test {
protected:
    // Ends the program even when a test stopped early at a failed ASSERT. The process is null when
    // start() was not called or could not launch it; waiting after the forced exit makes sure it
    // is gone before the reference is dropped.
    void TearDown() override {
        if (process) {
            g_subprocess_force_exit(process);
            g_subprocess_wait(process, nullptr, nullptr);
            g_object_unref(process);
        }
    }

    // The KEY='value' lines the program writes.
    std::map<std::string, std::string> start(const std::vector<std::string>& options) {
        const auto envFile = dir / "standin.env";
        // These pointers are borrowed from envFile and options, which both outlive the launch. The
        // list has to end with a null pointer.
        std::vector<const char*> argv = {NALVO_STANDIN_PROGRAM, "--env-file", envFile.c_str()};
        for (const auto& option : options) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        // Stored in the member rather than a local, so TearDown() can end the program whatever
        // happens next.
        process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
        if (!process) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return {};
        }
        EXPECT_TRUE(test::ui::waitUntil([&] { return std::filesystem::exists(envFile); }, std::chrono::seconds(30)));
        std::map<std::string, std::string> values;
        std::ifstream in(envFile);
        for (std::string line; std::getline(in, line);) {
            // For NAME='abc', ten characters long, equals is 4: the key is the first 4 characters
            // and the value starts at 6 with length 10 - 4 - 3 = 3, which is abc. Lines without
            // both the opening and the closing quote are skipped.
            const auto equals = line.find("='");
            if (equals != std::string::npos && line.ends_with('\''))
                values[line.substr(0, equals)] = line.substr(equals + 2, line.size() - equals - 3);
        }
        return values;
    }

    // Opens the sign-in page and follows its redirect to Nalvo's loopback listener.
    static void browse(const std::string& url) {
        // The encoded flag keeps percent escapes as they are. Decoded, an address nested in the
        // query could break the request target that is put together from the parts below.
        GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        ASSERT_NE(uri, nullptr);
        httplib::Client page(g_uri_get_host(uri), g_uri_get_port(uri));
        page.set_connection_timeout(5, 0);
        page.set_read_timeout(10, 0);
        const std::string target = std::string(g_uri_get_path(uri)) + "?" + g_uri_get_query(uri);
        g_uri_unref(uri);
        // The client does not follow redirects by itself, so the 302 can be checked here and its
        // target requested separately.
        const auto answer = page.Get(target);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 302);
        const auto location = answer->get_header_value("Location");
        ASSERT_TRUE(location.starts_with("http://127.0.0.1:")) << location;
        GUri* back = g_uri_parse(location.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        // The port comes from the redirect, since the listener's port is not known here
        // beforehand.
        httplib::Client listener("127.0.0.1", g_uri_get_port(back));
        listener.set_connection_timeout(5, 0);
        listener.set_read_timeout(10, 0);
        const std::string backTarget = std::string(g_uri_get_path(back)) + "?" + g_uri_get_query(back);
        g_uri_unref(back);
        // This request carries the redirect's query to the app's listener, which completes the
        // browser's part of the sign-in.
        const auto done = listener.Get(backTarget);
        EXPECT_TRUE(done && done->status == 200);
    }

    // Nalvo, pointed at the program through the settings it wrote, exactly as the
    // program would read them from its environment.
    Glib::RefPtr<NalvoApp> makeApp(const std::map<std::string, std::string>& env) {
        // The lookup holds its own copy of env, so it stays valid after this method's argument is
        // gone. A name the program did not write reads as unset, not as an empty string.
        const AppConfig config(
            [env](const char* name) -> std::optional<std::string> {
                const auto found = env.find(name);
                return found == env.end() ? std::nullopt : std::optional(found->second);
            },
            dir / "config");
        NalvoApp::Options options;
        // Keeps the app from registering as the single instance and passing its activation to
        // another one already running on the session bus.
        options.flags = Gio::Application::Flags::NON_UNIQUE;
        // Holds a copy of config but only a pointer to the fixture, whose dir it reads; the setup
        // must therefore run while the fixture is alive.
        options.setup = [this, config] {
            ServiceSetup setup;
            setup.folders = Folders::under(dir.path());
            setup.oauth = config.oauthSettings();
            setup.credentials = [config] {
                return gmail::OAuthClientCredentials{config.googleClientID(), config.googleClientSecret()};
            };
            setup.gmailBaseURL = config.gmailBaseURL();
            // Tokens stay in memory, so the test neither needs nor changes the desktop's keyring.
            setup.tokenStore = std::make_unique<gmail::InMemoryTokenStore>();
            // A plain function pointer, which is why browse() is static: it gets all it needs from
            // the URL.
            setup.browser = &browse;
            return setup;
        };
        return NalvoApp::create(std::move(options));
    }

    // Creates the parent folders first, as an output stream does not make them and would fail
    // without a word. Binary mode keeps the CRLF line ends as written.
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // n must be from 1 to 9, as it is put behind a 0 to form the day: 3 gives 03 Jan. A higher n
    // is thus a later message, which the order checks rely on. Each line in extraHeaders has to
    // bring its own CRLF, because Subject follows directly.
    static std::string message(int n, const std::string& extraHeaders = "") {
        return "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) + "@example.org>\r\nTo: grace@example.com\r\n" +
               extraHeaders + "Subject: Letter " + std::to_string(n) + "\r\nDate: Mon, 0" + std::to_string(n) +
               " Jan 2024 10:00:00 +0000\r\nMessage-ID: <letter" + std::to_string(n) +
               "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nLetter " + std::to_string(n) + "\r\n";
    }

    test::TempDir dir;
    GSubprocess* process = nullptr;
};

TEST_F(TryStandIn, NalvoSignsInThroughItAndSyncsItsMailbox) {
    const auto env = start({"--messages", "40", "--seed", "3", "--email", "grace@example.com", "--name", "Grace"});
    ASSERT_EQ(env.size(), 6u);
    auto app = makeApp(env);
    std::vector<model::MailAccount> accounts;
    std::size_t threads = 0;
    const int status = runApplication(app, [&] {
        auto& state = *app->appState();
        ASSERT_TRUE(waitUntil([&] { return state.accountList().hasLoadedAccounts.get(); }));
        app->activate_action("add-account");
        ASSERT_TRUE(
            waitUntil([&] { return !state.accountList().accounts.get().empty() && !state.mailSync().isSyncing.get(); },
                      std::chrono::seconds(30)));
        accounts = state.accountList().accounts.get();
        threads = state.mailboxList().threads.get().size();
        app->quit();
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(env.at("NALVO_GMAIL_BASE_URL").starts_with("http://127.0.0.1:"));
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().email, "grace@example.com");
    EXPECT_GT(threads, 0u);
}

TEST_F(TryStandIn, MailFromFilesIsInTheInboxAndNewMailIsDeliveredWhileNalvoRuns) {
    // Two files: one the mbox way marked read, one unmarked.
    write(dir / "eml" / "1.eml", message(1, "Status: RO\r\n"));
    write(dir / "eml" / "2.eml", message(2));
    const auto deliver = dir / "deliver";
    // The deliver folder is named before anything is in it; the new message is dropped there once
    // the app has synced the first two.
    const auto env = start({"--eml", (dir / "eml").string(), "--deliver-dir", deliver.string(), "--email",
                            "grace@example.com"});
    ASSERT_EQ(env.size(), 6u);
    auto app = makeApp(env);
    std::vector<std::pair<std::string, bool>> before, after;  // subject, unread
    // Takes the first message of each thread. The letters have subjects and Message-IDs of their
    // own, so each is expected as a separate conversation and the row order is the list's order.
    const auto inbox = [](state::AppState& state) {
        std::vector<std::pair<std::string, bool>> rows;
        for (const auto& thread : state.mailboxList().threads.get())
            rows.emplace_back(thread.messages.front().subject, thread.messages.front().isUnread);
        return rows;
    };
    const int status = runApplication(app, [&] {
        auto& state = *app->appState();
        ASSERT_TRUE(waitUntil([&] { return state.accountList().hasLoadedAccounts.get(); }));
        app->activate_action("add-account");
        ASSERT_TRUE(waitUntil(
            [&] {
                return !state.accountList().accounts.get().empty() && !state.mailSync().isSyncing.get() &&
                       state.mailboxList().threads.get().size() == 2;
            },
            std::chrono::seconds(30)));
        before = inbox(state);

        // A message dropped into the folder arrives as new mail at the next sync.
        write(dir / "incoming.eml", message(3));
        // The file is written elsewhere in the same temporary folder and then renamed into place,
        // so the program watching the deliver folder cannot pick up a half-written message.
        std::filesystem::rename(dir / "incoming.eml", deliver / "3.eml");
        // The file's disappearance shows that the program has taken it. Syncing before that could
        // finish without the new message and leave the wait below to time out.
        ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(deliver / "3.eml"); }, std::chrono::seconds(10)));
        app->activate_action("sync");
        ASSERT_TRUE(waitUntil(
            [&] { return state.mailboxList().threads.get().size() == 3 && !state.mailSync().isSyncing.get(); },
            std::chrono::seconds(30)));
        after = inbox(state);
        app->quit();
    });
    EXPECT_EQ(status, 0);
    // Newest first: letter 2 is dated 02 Jan and letter 1 01 Jan. The R in letter 1's Status
    // header marks it read, while letter 2 has no such header and counts as unread.
    EXPECT_EQ(before, (std::vector<std::pair<std::string, bool>>{{"Letter 2", true}, {"Letter 1", false}}));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.front(), (std::pair<std::string, bool>{"Letter 3", true}));
}


// One person's several accounts: each sign-in is the next account's, and each account
// has a mailbox of its own, all of them in the unified inbox.
TEST_F(TryStandIn, NalvoSignsInToEachOfSeveralAccountsWithMailboxesOfTheirOwn) {
    const auto env =
        start({"--messages", "30", "--seed", "3", "--email", "grace@example.com", "--name", "Grace", "--accounts", "2"});
    // Still six settings with two accounts: the further account adds none of its own.
    ASSERT_EQ(env.size(), 6u);
    auto app = makeApp(env);
    std::vector<std::string> emails;
    std::map<std::string, std::set<std::string>> subjectsByAccount;
    const int status = runApplication(app, [&] {
        auto& state = *app->appState();
        ASSERT_TRUE(waitUntil([&] { return state.accountList().hasLoadedAccounts.get(); }));
        // One sign-in at a time: the second starts only after the first account is listed and its
        // sync is over. Waiting for the exact count keeps the second round from passing on the
        // first account alone.
        for (std::size_t count = 1; count <= 2; ++count) {
            app->activate_action("add-account");
            ASSERT_TRUE(waitUntil(
                [&] {
                    return state.accountList().accounts.get().size() == count && !state.mailSync().isSyncing.get();
                },
                std::chrono::seconds(30)));
        }
        // The threads in the state follow the selected mailbox, so the unified inbox is chosen to
        // see both accounts' mail together.
        state.mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
        std::map<UUID, std::string> emailOf;
        for (const auto& account : state.accountList().accounts.get()) {
            emails.push_back(account.email);
            emailOf[account.id] = account.email;
        }
        // Runs on each poll and rebuilds the map from nothing, so no subjects from an earlier look
        // remain. The last run leaves its result in subjectsByAccount for the checks after the app
        // has quit.
        const auto listed = [&] {
            subjectsByAccount.clear();
            for (const auto& thread : state.mailboxList().threads.get())
                subjectsByAccount[emailOf[thread.accountId]].insert(thread.messages.front().subject);
            return subjectsByAccount.size() == 2;
        };
        EXPECT_TRUE(waitUntil(listed, std::chrono::seconds(30)));
        app->quit();
    });
    EXPECT_EQ(status, 0);
    // Sorted so that the check does not depend on the list's order; engines comes before example
    // because n sorts before x.
    std::sort(emails.begin(), emails.end());
    EXPECT_EQ(emails, (std::vector<std::string>{"grace@engines.example.org", "grace@example.com"}));
    ASSERT_EQ(subjectsByAccount.size(), 2u);
    // Two mailboxes, not one seen twice.
    EXPECT_NE(subjectsByAccount["grace@example.com"], subjectsByAccount["grace@engines.example.org"]);
}

// scripts/deliver-mail.sh, run from a folder of the user's, delivers the file named
// from there.
TEST_F(TryStandIn, DeliverMailTakesTheFileFromTheCallersFolder) {
    // No program from start() runs in this test, so nothing empties the folder and the delivered
    // file can be read back from it.
    const auto build = dir / "build";
    std::filesystem::create_directories(build / "try-deliver");
    write(dir / "mine" / "letter.eml", message(4));
    GError* error = nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
    // The script is started in the letter's own folder and given the bare name letter.eml, so it
    // finds the file only if it resolves the name from the caller's folder.
    g_subprocess_launcher_set_cwd(launcher, (dir / "mine").c_str());
    g_subprocess_launcher_setenv(launcher, "NALVO_TRY_BUILD_DIR", build.c_str(), TRUE);
    const std::string script =
        (std::filesystem::path(NALVO_TEST_DATA_DIR).parent_path() / "scripts" / "deliver-mail.sh").string();
    GSubprocess* run = g_subprocess_launcher_spawn(launcher, &error, "bash", script.c_str(), "letter.eml", nullptr);
    g_object_unref(launcher);
    ASSERT_NE(run, nullptr) << error->message;
    // True only when the script exits with status 0. The wait also makes sure it has finished
    // before the folder is listed.
    EXPECT_TRUE(g_subprocess_wait_check(run, nullptr, nullptr));
    g_object_unref(run);
    std::vector<std::string> delivered;
    for (const auto& entry : std::filesystem::directory_iterator(build / "try-deliver")) {
        std::ifstream in(entry.path(), std::ios::binary);
        delivered.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Compares the whole list, so a second file in the folder would fail the test just as changed
    // bytes would.
    EXPECT_EQ(delivered, std::vector<std::string>{message(4)});
}

}  // namespace
}  // namespace nalvo::app::testing
