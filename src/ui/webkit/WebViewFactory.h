#pragma once

#include "ui/common/ViewLifetime.h"
#include "ui/webkit/RemoteImageSchemeHandler.h"
#include "render/RemoteImageFetcher.h"

#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nalvo::render {

class WebViewFactory;

// What a web view is for; each purpose has its own ephemeral network session.
enum class WebViewPurpose { messageBody, print };

// One hardened web view: loads only the documents handed to loadDocument (with no
// base address, after the content filter is in place), refuses every other
// navigation, and turns link clicks into signalLinkActivated. Its "nalvo-image"
// requests go to its own imageHandler(). Main thread only.
class MessageWebView {
public:
    ~MessageWebView();
    MessageWebView(const MessageWebView&) = delete;
    MessageWebView& operator=(const MessageWebView&) = delete;

    WebKitWebView* webView() const { return webView_; }
    GtkWidget* widget() const { return GTK_WIDGET(webView_); }
    WebKitUserContentManager* userContent() const { return userContent_; }
    RemoteImageSchemeHandler& imageHandler() { return imageHandler_; }

    // Loads `html` once the content filter is ready; a newer load or stop() supersedes
    // one still waiting. Running image requests of the previous document are stopped.
    void loadDocument(std::string html);
    // Stops loading and image requests and shows an empty document.
    void stop();

    // The URI of a clicked link (the page itself never navigates).
    sigc::signal<void(const std::string&)>& signalLinkActivated() { return linkActivated_; }
    // A load of ours finished (may repeat for one load), or failed.
    sigc::signal<void()>& signalLoadFinished() { return loadFinished_; }
    sigc::signal<void()>& signalLoadFailed() { return loadFailed_; }

    // Navigations refused since creation (tests and diagnostics).
    std::size_t refusedNavigations() const { return refusedNavigations_; }

private:
    friend class WebViewFactory;
    MessageWebView(WebViewFactory& factory, WebViewPurpose purpose);

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    void loadNow(const std::string& html, WebKitUserContentFilter* filter);

    WebViewFactory& factory_;
    WebKitWebView* webView_ = nullptr;
    WebKitUserContentManager* userContent_ = nullptr;
    RemoteImageSchemeHandler imageHandler_;
    ui::ViewLifetime lifetime_;
    std::uint64_t generation_ = 0;
    bool expectingNavigation_ = false;
    std::size_t refusedNavigations_ = 0;
    std::vector<gulong> handlers_;
    sigc::signal<void(const std::string&)> linkActivated_;
    sigc::signal<void()> loadFinished_;
    sigc::signal<void()> loadFailed_;
};

// Makes every web view of the program, all hardened alike: one web context
// with the "nalvo-image" scheme dispatched by web view, an ephemeral network session
// per purpose that never accepts cookies, settings without page script markup,
// WebGL, autoplay, developer extras or new windows, link preconnection off, and one
// content filter (compiled once, asynchronously) that blocks every http, https, ws,
// ftp and file load.
class WebViewFactory {
public:
    struct Options {
        std::shared_ptr<RemoteImageFetcher> fetcher;
        // Where WebKit keeps the compiled content filter.
        std::filesystem::path filterStoreFolder;
    };

    explicit WebViewFactory(Options options);
    ~WebViewFactory();
    WebViewFactory(const WebViewFactory&) = delete;
    WebViewFactory& operator=(const WebViewFactory&) = delete;

    // The program's factory over the standard folders, made on first use.
    static WebViewFactory& shared();

    std::unique_ptr<MessageWebView> create(WebViewPurpose purpose);

    // Calls `ready` with the compiled filter, or null when compiling failed, at once
    // when compiling has ended, else when it ends.
    void whenFilterReady(std::function<void(WebKitUserContentFilter*)> ready);
    bool filterCompiled() const { return filterDone_; }

    WebKitWebContext* context() const { return context_; }
    const std::shared_ptr<RemoteImageFetcher>& fetcher() const { return options_.fetcher; }

private:
    friend class MessageWebView;
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    static void onFilterSaved(GObject* store, GAsyncResult* result, gpointer self);
    WebKitNetworkSession* session(WebViewPurpose purpose);
    WebKitWebView* anchor(WebViewPurpose purpose);
    WebKitSettings* settings();

    Options options_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    std::map<WebViewPurpose, WebKitNetworkSession*> sessions_;
    std::map<WebViewPurpose, WebKitWebView*> anchors_;
    std::map<WebKitWebView*, MessageWebView*> views_;
    WebKitUserContentFilterStore* filterStore_ = nullptr;
    WebKitUserContentFilter* filter_ = nullptr;
    bool filterDone_ = false;
    std::vector<std::function<void(WebKitUserContentFilter*)>> filterWaiters_;
    ui::ViewLifetime lifetime_;
};

}  // namespace nalvo::render
