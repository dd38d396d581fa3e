// Typing in the search field: one fuzzy search of the whole cache snapshot per
// keystroke, as the local search runs it (scope filter, matcher, limit 200), plus the
// suggestion rows. Goal: p95 under 8 ms over 5,000 messages.
// Run: nalvo_bench_search [message count] (default 5000). Exits 1 when the goal is missed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "search/FuzzyMatcher.h"
#include "state/MailboxRules.h"
#include "state/SearchSuggestion.h"

using nalvo::Instant;
using nalvo::model::MailMessage;

namespace {

// The generator has a fixed seed, so runs with the same count draw the same random numbers and
// their timings can be compared. Three neighbouring messages share a thread: 0, 1 and 2 are in t0.
std::vector<MailMessage> makeSnapshot(int count) {
    static const char* words[] = {"invoice", "meeting", "budget", "report", "travel", "Zürich", "café", "quarterly",
                                  "plan", "review", "offer", "Übersicht", "deadline", "project", "update", "lunch"};
    static const char* people[] = {"Ann Smith", "Bob Jones", "Chloé Martin", "Dmitri Ivanov", "Eve Park", ""};
    std::mt19937 random(7);
    auto word = [&] { return std::string(words[random() % std::size(words)]); };
    std::vector<MailMessage> messages;
    for (int i = 0; i < count; ++i) {
        MailMessage m;
        m.gmailMessageId = "m" + std::to_string(i);
        m.gmailThreadId = "t" + std::to_string(i / 3);
        m.subject = (i % 4 == 0 ? "Re: " : "") + word() + " " + word() + " " + std::to_string(i);
        const std::string name = people[random() % std::size(people)];
        // The empty entry in people leaves senderName unset for about one message in six, so the
        // search also meets senders without a name.
        if (!name.empty()) m.senderName = name;
        m.senderEmail = "sender" + std::to_string(i % 400) + "@example" + std::to_string(i % 7) + ".org";
        for (int w = 0; w < 18; ++w) m.snippet += word() + " ";
        m.recipientsRaw = "Team <team@example.org>, " + word() + "@example.com";
        // Messages are one minute apart, newest first. The product must be 64-bit: from i = 35,792
        // on, i * 60,000 no longer fits a 32-bit int.
        m.date = Instant::fromUnixMilliseconds(1'700'000'000'000 - std::int64_t{i} * 60'000);
        // One message in fifty is in the trash, which gives the scope filter something to decide
        // on.
        m.labelIds = {i % 50 == 0 ? "TRASH" : "INBOX"};
        messages.push_back(std::move(m));
    }
    return messages;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::vector<MailMessage> snapshot = makeSnapshot(count);
    // Each prefix of the typed queries is one keystroke.
    const std::vector<std::string> typed = {"invoice quarterly", "from:ann budget", "zürich café", "chloé",
                                            "deadline project update", "xyz nothing"};
    std::vector<double> searchTimes;
    std::vector<double> suggestionTimes;
    std::size_t found = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& query : typed) {
            for (std::size_t length = 1; length <= query.size(); ++length) {
                // Keystrokes end on whole characters.
                if (length < query.size() && (static_cast<unsigned char>(query[length]) & 0xC0) == 0x80) continue;
                // Lengths count bytes, so in "zürich" length 2 would cut the ü in half and is
                // skipped; "z" is followed by the three-byte "zü".
                const std::string text = query.substr(0, length);
                auto start = std::chrono::steady_clock::now();
                // The scope filter runs inside the timed expression, so its cost over the whole
                // snapshot counts towards the goal.
                found += nalvo::search::FuzzyMatcher::search(
                             text, nalvo::state::filterMessagesForSearchScope(snapshot, text), 200)
                             .size();
                searchTimes.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                start = std::chrono::steady_clock::now();
                // Suggestions are timed into their own list and do not affect the exit status.
                // Adding to found uses the result, and the total is printed.
                found += nalvo::state::SearchSuggestion::suggestions(text, {"invoice march"}, snapshot).size();
                suggestionTimes.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    // Takes the list by value, so sorting leaves the caller's order alone. The index is cut down
    // to a whole number: the queries give 82 keystrokes a round, 246 in three, and 0.95 * 246 =
    // 233.7 picks index 233, with 12 slower ones above it. The min keeps p = 1 inside the list.
    auto percentile = [](std::vector<double> times, double p) {
        std::sort(times.begin(), times.end());
        return times[std::min(times.size() - 1, static_cast<std::size_t>(p * static_cast<double>(times.size())))];
    };
    const double p95 = percentile(searchTimes, 0.95);
    std::printf("messages %d, keystrokes %zu, results %zu\n", count, searchTimes.size(), found);
    std::printf("fuzzy search: median %.2f ms, p95 %.2f ms (goal < 8 ms)\n", percentile(searchTimes, 0.5), p95);
    std::printf("suggestions:  median %.2f ms, p95 %.2f ms\n", percentile(suggestionTimes, 0.5),
                percentile(suggestionTimes, 0.95));
    // The comparison is strict, so a p95 of exactly 8 ms counts as missed.
    return p95 < 8.0 ? 0 : 1;
}
