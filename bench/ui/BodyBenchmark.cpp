// Showing a message body: from handing its HTML to a body view until the window has
// painted the loaded, measured body, against a bare web view (WebKit's defaults, no
// scripts, no filter) loading the same reading document until it has painted.
//
//   nalvo-bench-body [--runs N] [--paragraphs N] [--images 0|1]
//
// Prints the median and 90th percentile of both and the ratio; the goal is at most
// 1.2 times the bare figure plus 20 ms. Run under the same display and GSK_RENDERER as
// the other view benchmarks. Nothing here touches the network: remote references
// go to a reserved documentation address that the image fetcher refuses.

#include "ui/webkit/HTMLBodyView.h"
#include "ui/webkit/WebViewFactory.h"
#include "render/HTMLUtilities.h"

#include <gtkmm/init.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the default main context until done holds or the limit passes. The deadline is looked at
// between iterations, and each iteration may block until some event is ready. No result is
// returned, so a caller that must tell success from a timeout has to test its own flags.
void iterateUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) g_main_context_iteration(nullptr, TRUE);
}

// A newsletter-like body of about 100 KB with tables, styles and remote images.
std::string newsletter(int paragraphs, bool images) {
    std::string html = "<html><head><style>td{padding:8px} .c{color:#333;font:14px sans-serif}</style></head><body>";
    html += "<table width=\"600\" align=\"center\">";
    for (int i = 0; i < paragraphs; ++i) {
        // The index goes into the heading, the image address and the link, so every row refers to
        // an image of its own.
        html += "<tr><td class=\"c\"><h2>Story " + std::to_string(i) +
                "</h2>" +
                (images ? "<img src=\"https://192.0.2.1/img" + std::to_string(i) +
                              ".png\" width=\"560\" height=\"10\" alt=\"\">"
                        : std::string()) +
                "<p>Lorem ipsum dolor sit amet, consectetur adipiscing "
                "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
                "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. "
                "<a href=\"https://example.com/story/" + std::to_string(i) + "?utm_source=news\">Read more</a></p></td></tr>";
    }
    html += "</table></body></html>";
    return html;
}

// Waits for the next painted frame of the window.
void waitForPaint(Gtk::Window& window) {
    bool painted = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    // The swapped connection passes &painted as the first argument, where the clock would
    // otherwise be. The flag lives in this stack frame, so the handler has to be disconnected
    // before returning.
    const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
    // An idle window paints no frames; without this request the wait could last until its limit.
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    iterateUntil([&] { return painted; });
    g_signal_handler_disconnect(clock, id);
}

// Times one body from building the view to the painted frame. The clock starts once the empty
// scroller is in the window, so the cost of constructing the view counts and that of the scroller
// does not.
double nalvoRun(nalvo::render::WebViewFactory& factory, Gtk::Window& window, const std::string& html) {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    window.set_child(*scroller);
    const auto started = Clock::now();
    auto* view = Gtk::make_managed<nalvo::render::HTMLBodyView>(factory, true);
    bool finished = false;
    bool measured = false;
    // Both handlers are connected before update() so that no signal of this load can be missed.
    view->messageWebView().signalLoadFinished().connect([&] { finished = true; });
    view->signalHeightChanged().connect([&](double) { measured = true; });
    scroller->set_child(*view);
    view->update(html, {});
    const auto updated = Clock::now();
    iterateUntil([&] { return finished; });
    const auto loaded = Clock::now();
    // The height may already have been reported while the page loaded; this wait then ends at once
    // and the fit share is close to zero.
    iterateUntil([&] { return finished && measured; });
    const auto fitted = Clock::now();
    waitForPaint(window);
    if (std::getenv("NALVO_BENCH_DETAIL")) {
        const auto ms = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        std::printf("  prepare %.1f, load %.1f, fit %.1f, paint %.1f ms\n", ms(started, updated), ms(updated, loaded),
                    ms(loaded, fitted), ms(fitted, Clock::now()));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    window.unset_child();
    return ms;
}

// The first call creates a plain view and leaves it in related; later calls make views related to
// it, which share its web process and so do not pay for starting one.
double bareRun(WebKitWebView*& related, Gtk::Window& window, const std::string& document) {
    const auto started = Clock::now();
    GtkWidget* web = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr))
                             : webkit_web_view_new();
    // The window takes the floating reference when the view becomes its child. This extra one
    // keeps the first view alive after the window lets go of it, until main releases it.
    if (!related) related = WEBKIT_WEB_VIEW(g_object_ref(web));
    bool finished = false;
    g_signal_connect_swapped(web, "load-changed", G_CALLBACK(+[](bool* flag, WebKitLoadEvent event) {
                                 if (event == WEBKIT_LOAD_FINISHED) *flag = true;
                             }),
                             &finished);
    gtk_window_set_child(window.gobj(), web);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(web), document.c_str(), nullptr);
    iterateUntil([&] { return finished; });
    waitForPaint(window);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    gtk_window_set_child(window.gobj(), nullptr);
    return ms;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = 15;
    int paragraphs = 120;
    bool images = true;
    // An option given last without a value is ignored, as are unknown words. A count that is not a
    // number reads as 0 and becomes 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--paragraphs") == 0) paragraphs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--images") == 0) images = std::atoi(argv[++i]) != 0;
    }
    gtk_init();
    // No Gtk::Application is created here to set up gtkmm, so it is done by hand before the first
    // gtkmm widget.
    Gtk::init_gtkmm_internals();

    const auto scratch = std::filesystem::temp_directory_path() / ("nalvo-bench-body-" + std::to_string(getpid()));
    nalvo::render::RemoteImageFetcherOptions fetcherOptions;
    nalvo::render::WebViewFactory::Options options;
    options.fetcher = std::make_shared<nalvo::render::RemoteImageFetcher>(fetcherOptions);
    options.filterStoreFolder = scratch / "filters";
    auto* factory = new nalvo::render::WebViewFactory(std::move(options));

    const std::string html = newsletter(paragraphs, images);
    // Prepared once, outside the timing: the bare view gets the finished document, while nalvoRun
    // gets the raw HTML, so whatever update() does to it is part of its figure.
    const std::string document = nalvo::render::wrapReadingHTML(
        nalvo::render::rewriteRemoteReferences(html), nalvo::render::ColorScheme::light, false);
    std::printf("body of %zu bytes, %d runs\n", html.size(), runs);

    Gtk::Window window;
    window.set_default_size(760, 900);
    window.present();
    // waitForPaint needs the window's frame clock, which exists only once the window is realized.
    iterateUntil([&] { return window.get_mapped(); });

    WebKitWebView* related = nullptr;
    // Warm-up: the web processes start and the content filter compiles.
    nalvoRun(*factory, window, html);
    bareRun(related, window, document);

    std::vector<double> nalvo, bare;
    // The two kinds alternate, so a slow spell of the machine falls on both rather than on one.
    for (int i = 0; i < runs; ++i) {
        nalvo.push_back(nalvoRun(*factory, window, html));
        bare.push_back(bareRun(related, window, document));
    }
    const double nalvoMedian = percentile(nalvo, 0.5), bareMedian = percentile(bare, 0.5);
    std::printf("body view : median %.1f ms, p90 %.1f ms\n", nalvoMedian, percentile(nalvo, 0.9));
    std::printf("bare view : median %.1f ms, p90 %.1f ms\n", bareMedian, percentile(bare, 0.9));
    // The ratio alone does not decide: with a bare median of 50 ms the limit is 1.2 * 50 + 20 = 80
    // ms, so a ratio of 1.6 still meets the goal.
    std::printf("ratio %.2f; goal: at most %.1f ms (1.2 x bare + 20 ms) -> %s\n", nalvoMedian / bareMedian,
                1.2 * bareMedian + 20, nalvoMedian <= 1.2 * bareMedian + 20 ? "met" : "missed");

    if (related) g_object_unref(related);
    std::error_code error;
    // With an error code, a failed removal does not throw. The exit status is 0 whether the goal
    // was met or missed.
    std::filesystem::remove_all(scratch, error);
    return 0;
}
