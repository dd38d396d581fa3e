// Serves the stateful stand-in Gmail and the stand-in Google sign-in on loopback,
// so Nalvo can be tried and demonstrated without a Google account. Prints the
// settings that point Nalvo at it, then runs until interrupted.

#include "support/MailboxGenerator.h"
#include "support/StandInOAuth.h"
#include "support/StatefulGmailServer.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the signal handlers and the loop at the end of main. This is the type a handler may
// portably write, and volatile makes the loop read it afresh each time.
volatile std::sig_atomic_t stopRequested = 0;

// Where the user's accounts after the first are, with --accounts: the same name at
// these domains.
constexpr const char* kOtherAccountDomains[] = {"engines.example.org", "society.example.org", "notes.example.org"};

// Goes to standard error, apart from the settings on standard output. The limit of 4 accounts is
// written out here but worked out from kOtherAccountDomains in main, so adding a domain means
// changing this text too.
void usage() {
    std::cerr << "usage: nalvo-standin [options]\n"
                 "  --seed N            generate the mailbox from this seed (default 1)\n"
                 "  --messages N        messages to generate (default 300; 0 with --eml or --mbox)\n"
                 "  --eml DIR           add every .eml file under DIR\n"
                 "  --mbox FILE         add every message of an mbox file\n"
                 "  --label ID          the label(s) the messages of --eml and --mbox get (repeatable;\n"
                 "                      default INBOX and UNREAD, read when an mbox Status header says so)\n"
                 "  --deliver-dir DIR   deliver every file put into DIR as new mail (INBOX, UNREAD)\n"
                 "  --email ADDRESS     the signed-in user (default ada@example.com)\n"
                 "  --name NAME         the user's name (default Ada Lovelace)\n"
                 "  --accounts N        the user's accounts, 1 to 4 (default 1): each sign-in is the\n"
                 "                      next one's; the first gets the mail of the options above and\n"
                 "                      new mail, the others a generated mailbox each (seed N+1, ...)\n"
                 "  --latency MS        added to every Gmail answer\n"
                 "  --fault RULE        METHOD:PATH-PREFIX:STATUS[:NTH], e.g. GET:/messages/:500:3\n"
                 "  --env-file FILE     also write the settings to FILE\n"
                 "  --status-file FILE  keep request counts in FILE (JSON), updated while running\n";
}

// Splits the rule at every colon and accepts three or four parts. "GET:/messages/:500:3" gives
// status 500 and nth 3; without the last part nth keeps its default. A path prefix cannot hold a
// colon: "GET:/a:b:500" would take "b" as the status and return nullopt.
std::optional<nalvo::test::GmailFault> parseFault(const std::string& rule) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto colon = rule.find(':', start);
        // At the last part colon is npos, and substr cuts the overlong length to the rest of the
        // rule. The part is therefore stored before the loop ends, and an empty rule yields one
        // empty part, which the count below rejects.
        parts.push_back(rule.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
    nalvo::test::GmailFault fault;
    fault.method = parts[0];
    fault.pathPrefix = parts[1];
    // std::stoi throws for text that is no number and for one too large for int; both end as
    // nullopt.
    try {
        fault.status = std::stoi(parts[2]);
        if (parts.size() == 4) fault.nth = std::stoi(parts[3]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return fault;
}

// New mail while Nalvo runs: each file put into the folder (written elsewhere and
// moved in, or finished for a moment) arrives in the inbox, unread, received now.
void deliverDroppedFiles(nalvo::test::StatefulGmailServer& gmail, const std::filesystem::path& folder) {
    std::error_code error;
    // The paths are gathered first because the files are removed further down, and changing a
    // folder while iterating over it may or may not show in the iteration. Names that start with a
    // dot are passed over.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) files.push_back(entry.path());
    // Directory order is unspecified; sorting makes files found in the same round arrive in order
    // of name.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // The folder is read again in the next round, so a file left here would be delivered a
        // second time.
        std::filesystem::remove(file, error);
        if (raw.empty()) continue;
        nalvo::test::GmailAddOptions options;
        options.labelIds = {"INBOX", "UNREAD"};
        options.internalDateMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // A message that cannot be added is reported, and the loop goes on with the next file.
        try {
            const auto id = gmail.model().addMessage(raw, options);
            std::cout << "delivered " << file.filename().string() << " as " << id << "\n" << std::flush;
        } catch (const std::exception& failure) {
            std::cerr << "nalvo-standin: " << file.string() << ": " << failure.what() << "\n";
        }
    }
}

}  // namespace

// Works in a fixed order: read the options, build the users, set up both servers, fill the
// mailboxes, print the settings, then loop until a signal. Bad options, faults or mail files
// return 2 before any settings are printed.
int main(int argc, char* argv[]) {
    std::uint64_t seed = 1;
    // Stays empty unless --messages is given, so that an explicit 0 differs from the default,
    // which depends on the mailbox.
    std::optional<std::size_t> messages;
    std::vector<std::string> emlDirs, mboxFiles, faults;
    // Created by the first --label. While it is empty, the labels come from the defaults and the
    // message itself.
    std::optional<std::vector<std::string>> fileLabels;
    std::string email = "ada@example.com", name = "Ada Lovelace", envFile, statusFile, deliverDir;
    int latency = 0;
    int accounts = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it as
        // an option. When there is none it has to exit, as a return would only leave the lambda.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // The number conversions throw on text that is no number or out of range, and the handler
        // can then name the option.
        try {
            if (option == "--seed") seed = std::stoull(value());
            else if (option == "--messages") messages = std::stoul(value());
            else if (option == "--eml") emlDirs.push_back(value());
            else if (option == "--mbox") mboxFiles.push_back(value());
            else if (option == "--label") {
                if (!fileLabels) fileLabels.emplace();
                fileLabels->push_back(value());
            }
            else if (option == "--deliver-dir") deliverDir = value();
            else if (option == "--email") email = value();
            else if (option == "--name") name = value();
            else if (option == "--accounts") accounts = std::stoi(value());
            else if (option == "--latency") latency = std::stoi(value());
            else if (option == "--fault") faults.push_back(value());
            else if (option == "--env-file") envFile = value();
            else if (option == "--status-file") statusFile = value();
            else {
                usage();
                return option == "--help" || option == "-h" ? 0 : 2;
            }
        } catch (const std::exception&) {
            std::cerr << "nalvo-standin: bad value for " << option << "\n";
            return 2;
        }
    }

    // One account uses the address from --email and each further one needs a domain from the list,
    // so three domains allow four accounts.
    if (accounts < 1 || accounts > static_cast<int>(std::size(kOtherAccountDomains)) + 1) {
        std::cerr << "nalvo-standin: --accounts takes 1 to " << std::size(kOtherAccountDomains) + 1 << "\n";
        return 2;
    }
    std::vector<nalvo::test::StandInOAuth::User> users{{email, name}};
    for (int index = 1; index < accounts; ++index)
        users.push_back({email.substr(0, email.find('@')) + "@" + kOtherAccountDomains[index - 1], name});

    nalvo::test::StandInOAuth oauth;
    oauth.setUsers(users);
    nalvo::test::StatefulGmailServer gmail("unused-fixed-token", email);
    // Lets the mail server ask the sign-in server whose token it was given. The lambda holds a
    // reference, so oauth must outlive gmail; being declared first, it is destroyed last.
    gmail.setAccessTokenOwner([&oauth](const std::string& token) { return oauth.accessTokenOwner(token); });
    gmail.setLatency(std::chrono::milliseconds(latency));
    for (const auto& rule : faults) {
        auto fault = parseFault(rule);
        if (!fault) {
            std::cerr << "nalvo-standin: bad fault " << rule << "\n";
            return 2;
        }
        gmail.addFault(*fault);
    }

    // Mail from files lands in the inbox, unread unless the file says otherwise.
    const auto labelsOf = [&](std::string_view raw) { return nalvo::test::fileMessageLabels(raw, fileLabels); };
    std::size_t added = 0;
    try {
        for (const auto& dir : emlDirs) added += nalvo::test::loadEmlFiles(gmail.model(), dir, {}, labelsOf).size();
        for (const auto& file : mboxFiles) added += nalvo::test::loadMbox(gmail.model(), file, {}, labelsOf).size();
    } catch (const std::exception& error) {
        std::cerr << "nalvo-standin: " << error.what() << "\n";
        return 2;
    }
    // An explicit --messages wins and adds to the mail from files. Without it, files that gave at
    // least one message mean 0 generated ones, and no mail from files means 300, even if --eml
    // named an empty folder.
    const std::size_t generate = messages.value_or(added > 0 ? 0 : 300);
    if (generate > 0) {
        nalvo::test::MailboxGeneratorOptions options;
        options.messageCount = generate;
        nalvo::test::MailboxGenerator(seed).populate(gmail.model(), options);
    }
    // Kept for the summary printed below. The pointers lead into gmail, so its mailboxes must stay
    // where they are while more are added.
    std::vector<nalvo::test::GmailMailboxModel*> mailboxes{&gmail.model()};
    for (std::size_t index = 1; index < users.size(); ++index) {
        auto& mailbox = gmail.addMailbox(users[index].email);
        nalvo::test::MailboxGeneratorOptions options;
        // Mail from files goes to the first mailbox only, so the default here is 300 whether or
        // not files were loaded. Adding index to the seed gives each account its own: seed 1 with
        // three accounts uses 1, 2 and 3.
        options.messageCount = messages.value_or(300);
        nalvo::test::MailboxGenerator(seed + index).populate(mailbox, options);
        mailboxes.push_back(&mailbox);
    }

    const auto credentials = oauth.credentials()();
    const auto settings = oauth.settings();
    // Shell assignments, quoted: the stand-in secret holds "&" and "=" on purpose.
    const auto line = [](const char* name, const std::string& value) {
        return std::string(name) + "='" + value + "'\n";
    };
    const std::string env = line("NALVO_GMAIL_BASE_URL", gmail.apiBaseURL()) +
                            line("NALVO_OAUTH_AUTHORIZATION_URL", settings.authorizationURL) +
                            line("NALVO_OAUTH_TOKEN_BASE_URL", settings.tokenBaseURL) +
                            line("NALVO_OAUTH_USERINFO_BASE_URL", settings.userInfoBaseURL) +
                            line("NALVO_GOOGLE_CLIENT_ID", credentials.clientID) +
                            line("NALVO_GOOGLE_CLIENT_SECRET", credentials.clientSecret);
    // Written under another name and then renamed, so a script waiting for the file finds it
    // complete, not half written.
    if (!envFile.empty()) {
        std::ofstream out(envFile + ".tmp");
        out << env;
        out.close();
        std::rename((envFile + ".tmp").c_str(), envFile.c_str());
    }
    std::cout << env;
    for (const auto* mailbox : mailboxes)
        std::cout << "# " << mailbox->messageCount() << " messages for " << mailbox->emailAddress() << "\n";
    // Output to a pipe or file is buffered, and without the flush the settings could stay in the
    // buffer while the loop below runs.
    std::cout << "# Ctrl+C ends\n" << std::flush;

    // The handlers only set the flag, since little else is allowed inside one. Before this point
    // the signals have their usual effect and end the program at once.
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    // Files already in the folder are delivered in the first round.
    if (!deliverDir.empty()) std::filesystem::create_directories(deliverDir);
    // The flag is checked once per round, so stopping can take about 200 ms plus the work of that
    // round.
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!deliverDir.empty()) deliverDroppedFiles(gmail, deliverDir);
        if (!statusFile.empty()) {
            // Replaced by renaming in every round, so a reader polling it sees whole JSON. The
            // counts are read one after another while the servers may be answering, so they need
            // not belong to the same instant.
            std::ofstream out(statusFile + ".tmp");
            out << "{\"tokenRequests\": " << oauth.tokenRequests().size() << ", \"signIns\": " << oauth.signIns()
                << ", \"gmailRequests\": " << gmail.requests().size() << ", \"inFlight\": " << gmail.inFlight()
                << "}\n";
            out.close();
            std::rename((statusFile + ".tmp").c_str(), statusFile.c_str());
        }
    }
    return 0;
}
