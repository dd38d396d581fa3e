/*
 * Gives the web view tests one process-wide view factory, helpers that wait for asynchronous
 * WebKit work, and a window holding a single body view. Results of page scripts and idle callbacks
 * travel through heap-held shared_ptr copies, so a callback that comes after its wait has timed
 * out still writes to live memory. A test loads a document through the harness first; the waits
 * for rest and for paint then build on page scripts, resource counts and window frames. The
 * loopback switch and the factory are shared by all tests of the program, so a changed switch
 * carries over until it is set back.
 */
#include "RenderFixture.h"

#include "render/ImageAddressPolicy.h"
#include "support/TempDir.h"

#include <gtkmm/init.h>

namespace nalvo::render::testing {

namespace {

// GoogleTest calls SetUp once before the first test, so test bodies can create widgets straight
// away.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gtk_init();
        // No Gtk::Application exists here to do this step, and gtkmm needs its type and wrapper
        // registrations before C++ widgets are used.
        Gtk::init_gtkmm_internals();
    }
};

// The namespace-scope initialiser registers the environment during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest owns the object from then on, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const gtkEnvironment =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace

std::atomic<bool>& allowLoopback() {
    static std::atomic<bool> allow{false};
    return allow;
}

// Both objects are raw pointers that are never deleted, so no WebKit teardown runs among the
// static destructors at exit. The folder is created first because the factory's filter store lies
// inside it.
WebViewFactory& testFactory() {
    static test::TempDir* folder = new test::TempDir();
    static WebViewFactory* factory = [] {
        RemoteImageFetcherOptions options;
        options.addressPolicy = [](std::string_view, std::string_view address) {
            return isPublicAddress(address) || (allowLoopback() && isLoopbackAddress(address));
        };
        options.requestTimeout = std::chrono::seconds(10);
        WebViewFactory::Options factoryOptions;
        factoryOptions.fetcher = std::make_shared<RemoteImageFetcher>(options);
        factoryOptions.filterStoreFolder = folder->path() / "filters";
        return new WebViewFactory(std::move(factoryOptions));
    }();
    return *factory;
}

// GLib dispatches ready sources of higher priority first, so this idle gets its turn only when
// nothing more urgent is ready. The result is false if that has not happened within 30 seconds.
bool runDueWork() {
    auto ran = std::make_shared<bool>(false);
    // The source owns its own shared_ptr copy, and the destroy notify frees it when the source is
    // removed. After a timeout the idle can therefore still fire without touching this stack
    // frame.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            **static_cast<std::shared_ptr<bool>*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<bool>(ran), [](gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); });
    return test::ui::waitUntil([&] { return *ran; }, std::chrono::seconds(30));
}

namespace {

// Runs `body` as an async function in the page; true once it has answered true.
bool answersTrue(WebKitWebView* view, const char* body) {
    struct Outcome {
        bool done = false;
        bool answer = false;
    };
    auto outcome = std::make_shared<Outcome>();
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the copy handed over with the call, so it is freed on every path out of
            // the callback.
            std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                     &error);
            // A script that throws gives no value and leaves the answer false. Only a real boolean
            // counts: a page that returned 1 would also give false.
            if (value) {
                (*holder)->answer = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            (*holder)->done = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    // The answer is read only after the wait has succeeded, so a timeout and a false answer look
    // the same to the caller.
    return test::ui::waitUntil([&] { return outcome->done; }, std::chrono::seconds(30)) && outcome->answer;
}

}  // namespace

// Can be called before or after the load event. A page already at 'complete' will not fire 'load'
// again, so the script then goes on at once instead of waiting for an event that has passed.
bool waitUntilPageAtRest(WebKitWebView* view) {
    // Two turns of timers: a timer the load event started runs in the first.
    return answersTrue(view,
                       "await new Promise(done => document.readyState === 'complete' ? done()"
                       " : addEventListener('load', () => done(), {once: true}));"
                       "await document.fonts.ready;"
                       "await new Promise(done => setTimeout(done, 0));"
                       "await new Promise(done => setTimeout(done, 0));"
                       "return true;");
}

// The result is converted as JavaScript would do it, so the number 0 comes back as "0" and
// undefined as "undefined". A promise is not awaited; scripts that need that go through
// answersTrue.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::optional<std::string> text;
    };
    auto outcome = std::make_shared<Outcome>();
    auto* keep = new std::shared_ptr<Outcome>(outcome);
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                // The converted text is a separate allocation, so it is copied and freed apart
                // from the value.
                char* text = jsc_value_to_string(value);
                (*holder)->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            (*holder)->done = true;
        },
        keep);
    // The wait's own result can be ignored: on a timeout the text is still unset, which is what a
    // failed script returns too.
    test::ui::waitUntil([&] { return outcome->done; });
    return outcome->text;
}

// Handlers are connected before any load() call, so the counters start from zero with the first
// document.
BodyViewHarness::BodyViewHarness(bool foldsQuotedText, int width, int height) {
    view_ = std::make_unique<HTMLBodyView>(testFactory(), foldsQuotedText);
    column_.append(*view_);
    scroller_.set_child(column_);
    // Only vertical scrolling is on, so a body taller than the window is moved by the scroller's
    // vertical adjustment.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    window_.set_child(scroller_);
    window_.set_default_size(width, height);
    window_.present();
    view_->messageWebView().signalLoadFinished().connect([this] { ++loadsFinished; });
    view_->signalBlockedTrackers().connect([this](const std::vector<std::string>& blocked) {
        lastBlocked = blocked;
        ++blockedCalls;
    });
    // Each load's resource reports its end, failed or not, with "finished".
    using Loads = std::shared_ptr<ResourceLoads>;
    // The handler holds the shared counters and not the harness, because a resource may report its
    // end after the harness is gone. Each resource gets a further copy, which its closure notify
    // deletes when the handler is dropped.
    g_signal_connect_data(
        view_->webView(), "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
            const Loads& loads = *static_cast<Loads*>(data);
            ++loads->started;
            g_signal_connect_data(
                resource, "finished",
                G_CALLBACK(+[](WebKitWebResource*, gpointer counts) { ++(*static_cast<Loads*>(counts))->ended; }),
                new Loads(loads), [](gpointer counts, GClosure*) { delete static_cast<Loads*>(counts); },
                GConnectFlags{});
        }),
        new Loads(resourceLoads_), [](gpointer data, GClosure*) { delete static_cast<Loads*>(data); }, GConnectFlags{});
}

// The view is taken out and destroyed while the harness is still whole, since its signal handlers
// write to harness members. The last call lets releases put off by these steps run before the next
// test starts.
BodyViewHarness::~BodyViewHarness() {
    column_.remove(*view_);
    view_.reset();
    window_.close();
    runDueWork();
}

// The order matters: the page's answer arrives after the messages about its requests, so the
// started count is up to date by then. Checked earlier, the counts could match at 0 and 0 before
// the first request was seen.
bool BodyViewHarness::waitUntilAtRest() {
    return waitUntilPageAtRest(view_->webView()) &&
           test::ui::waitUntil([&] { return resourceLoads_->ended >= resourceLoads_->started; },
                               std::chrono::seconds(30));
}

bool BodyViewHarness::waitForPaint() {
    GtkWidget* web = GTK_WIDGET(view_->webView());
    const bool laidOut = test::ui::waitUntil([&] {
        // The cast drops the fraction, so a reported height of 480.6 is met by a widget 480 pixels
        // high.
        return gtk_widget_get_mapped(web) && gtk_widget_get_height(web) >= static_cast<int>(view_->height());
    });
    if (!laidOut) return false;
    // The web process paints in its own time: a frame of the window may still show the
    // view empty or at an older size. Two animation frames of the page have painted
    // its present state; the view then draws more than one colour.
    if (!answersTrue(view_->webView(),
                     "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done())));"
                     "return true;"))
        return false;
    // Compares the top left pixel with the one that differs most from it, with a tolerance of 0.1.
    // A document of one flat colour never passes, so waitForPaint gives false for it after the
    // deadline.
    const auto drawn = [&] {
        const auto rendered = test::ui::renderPixels(*view_);
        if (!rendered || rendered->pixels.empty()) return false;
        const GdkRGBA& corner = rendered->at(0, 0);
        const GdkRGBA& most = rendered->mostDifferentFrom(corner, 0, 0, rendered->width, rendered->height);
        return !test::ui::sameColor(most, corner, 0.1);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!drawn()) {
        // Each failed look waits for one more window frame before the next, and a frame that does
        // not come ends the wait early.
        if (std::chrono::steady_clock::now() > deadline || !test::ui::waitForFrames(window_, 1)) return false;
    }
    return test::ui::waitForFrames(window_, 2);
}

bool BodyViewHarness::load(const std::string& html, const BodyViewOptions& options, bool waitForHeight) {
    // Compared with the count after the update, so loads of earlier documents in the same harness
    // do not satisfy the wait.
    const std::size_t before = loadsFinished;
    bool reported = false;
    // Connected before the update so that an early report is not missed. The handler refers to a
    // local variable, which is why it must be disconnected before returning.
    auto connection = view_->signalHeightChanged().connect([&](double) { reported = true; });
    view_->update(html, options);
    const bool loaded = test::ui::waitUntil([&] { return loadsFinished > before; });
    // The first report comes at document end; one that changes nothing is not applied.
    if (waitForHeight) test::ui::waitUntil([&] { return reported; }, std::chrono::seconds(3));
    // A missing height report does not fail the load: the wait above gives up after 3 seconds and
    // the result speaks only of the document.
    connection.disconnect();
    return loaded;
}

}  // namespace nalvo::render::testing
