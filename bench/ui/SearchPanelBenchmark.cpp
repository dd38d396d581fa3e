// A keystroke in the search and command panel until its rows show the new state, over a
// store of 200,000 messages (three accounts), in the main window under a display.
//
//   nalvo-bench-search-panel [--panel-only] [message count]
//   NALVO_BENCH_DETAIL=1 prints every keystroke: when the results came, when the rows
//   were updated and when a frame was painted.
//
// In the main window the message list behind the panel follows every keystroke too,
// on the same main thread; --panel-only shows the panel alone in its window.
//
// Search mode: the field's text changes, the state searches the snapshot off the main
// thread, applies the result, and the panel updates its rows; each round types the
// query into an empty field. Commands mode: the
// commands are filtered and the three mail rows looked up at once. Each keystroke
// counts until the rows are updated, and separately until the next frame is painted.
// Goal: p95 of the keystroke to updated rows at most 16 ms.

#include "base/GLibScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "state/AppState.h"
#include "store/Database.h"
#include "support/BenchMailbox.h"
#include "support/PropertyWriter.h"
#include "ui/main/MainWindowView.h"
#include "ui/search/SearchPanelOverlay.h"
#include "app/AdwaitaApplication.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace nalvo;
using SteadyClock = std::chrono::steady_clock;

namespace {

double milliseconds(SteadyClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
    std::vector<double> updated;
    std::vector<double> painted;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, static_cast<std::size_t>(static_cast<double>(values.size()) * p));
    return values[index];
}

void report(const char* name, const Figures& figures) {
    const double p95 = percentile(figures.updated, 0.95);
    std::printf("%-44s rows: median %7.2f ms  p95 %7.2f ms   painted: median %7.2f ms  p95 %7.2f ms   goal p95 <= 16 ms  %s\n",
                name, percentile(figures.updated, 0.5), p95, percentile(figures.painted, 0.5),
                percentile(figures.painted, 0.95), p95 <= 16 ? "met" : "MISSED");
}

void iterateUntil(const std::function<bool()>& done) {
    auto context = Glib::MainContext::get_default();
    const auto limit = SteadyClock::now() + std::chrono::seconds(30);
    while (!done() && SteadyClock::now() < limit) context->iteration(true);
}

// Types every prefix of `text` into the field, `rounds` times.
Figures typePrefixes(state::AppState& state, ui::SearchPanelOverlay& panel, Gtk::Window& window, const std::string& text,
                     int rounds) {
    Figures figures;
    auto clock = window.get_frame_clock();
    const auto settle = [&] {
        iterateUntil([&] {
            const auto& task = state.search().localSearchTask.get();
            const auto& read = state.search().searchSnapshotTask.get();
            return (!task || task->isDone()) && (!read || read->isDone()) && !panel.isRefreshPending();
        });
    };
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t length = 1; length <= text.size(); ++length) {
            auto& field = panel.field();
            if (length == 1) {
                // A round starts from an empty field, untimed: set_text is two edits
                // (clear, insert) where a key typed over a selection is one.
                std::int64_t cleared = 0;
                auto paint = clock->signal_paint().connect([&] { ++cleared; });
                field.set_text("");
                settle();
                iterateUntil([&] { return cleared > 0; });
                paint.disconnect();
            }
            std::int64_t frames = 0;
            auto painted = clock->signal_paint().connect([&] { ++frames; });
            const auto start = SteadyClock::now();
            std::optional<SteadyClock::time_point> resultsAt;
            auto results =
                state.search().searchThreads.signalChanged().connect([&] { resultsAt = SteadyClock::now(); });
            // A key adds its character where the cursor is, at the end.
            int position = static_cast<int>(length) - 1;
            field.insert_text(text.substr(length - 1, 1), 1, position);
            settle();
            const auto updated = SteadyClock::now();
            results.disconnect();
            iterateUntil([&] { return frames > 0; });
            painted.disconnect();
            const auto paintedAt = SteadyClock::now();
            if (std::getenv("NALVO_BENCH_DETAIL")) {
                char came[32] = "unchanged";
                if (resultsAt) std::snprintf(came, sizeof came, "%.2f ms", milliseconds(*resultsAt - start));
                std::printf("  %-16s results %-10s rows %6.2f ms  painted %6.2f ms\n",
                            ("\"" + text.substr(0, length) + "\"").c_str(), came, milliseconds(updated - start),
                            milliseconds(paintedAt - start));
            }
            if (round == 0) continue;  // the first round warms the caches
            figures.updated.push_back(milliseconds(updated - start));
            figures.painted.push_back(milliseconds(paintedAt - start));
        }
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const bool panelOnly = argc > 1 && std::string(argv[1]) == "--panel-only";
    const int countArgument = panelOnly ? 2 : 1;
    const int messageCount = argc > countArgument ? std::atoi(argv[countArgument]) : 200'000;
    app::AdwaitaApplication::startStandalone();

    std::string pattern = (std::filesystem::temp_directory_path() / "nalvo-bench-panel-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    {
        GLibScheduler scheduler;
        ScopedScheduler scope(scheduler);
        auto state = bench::benchState(dir, scheduler);

        const auto accounts = bench::storedAccounts(*state);
        bench::fill(*store::sharedDatabase(Folders::under(dir)), accounts, messageCount);
        state::PropertyWriter::set(state->accountList().accounts, accounts);
        state::PropertyWriter::set(state->preferences().showSearchSuggestions, true);
        state::PropertyWriter::set(state->preferences().recentSearches, {"invoice march", "team meeting"});
        state->mailboxList().reloadMailbox();

        auto window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 700);
        ui::SearchPanelOverlay* shown = nullptr;
        if (panelOnly) {
            shown = Gtk::make_managed<ui::SearchPanelOverlay>(*state);
            window->set_child(*shown);
        } else {
            auto* view = Gtk::make_managed<ui::MainWindowView>(state.get(), ui::MainWindowView::Options{});
            window->set_child(*view);
            shown = view->searchPanel();
        }
        window->present();
        iterateUntil([&] { return window->get_width() > 0; });
        auto& panel = *shown;
        std::printf("store: %d messages, %d accounts; %s\n\n", messageCount, bench::accountCount,
                    panelOnly ? "the panel alone" : "the main window");

        state->search().openSearchPanel();
        iterateUntil([&] { return panel.get_mapped() && !state->search().searchSnapshotTask.get(); });
        report("search mode, keystroke", typePrefixes(*state, panel, *window, "invoice team", 6));
        state->search().closeSearchPanel(false);

        state->search().openCommandPanel();
        iterateUntil([&] { return panel.get_mapped() && !panel.isRefreshPending(); });
        report("commands mode, keystroke", typePrefixes(*state, panel, *window, "go to starred", 6));
        state->search().closeSearchPanel(false);
        iterateUntil([&] { return !panel.get_visible(); });
        window.reset();
        state.reset();
    }
    std::filesystem::remove_all(dir);
    return 0;
}
