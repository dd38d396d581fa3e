/*
 * Shows message HTML in locked-down WebKit views and holds what those views share. A view made by
 * create() joins its purpose's anchor view, and with it the anchor's web process, context and
 * network session. loadDocument() waits until the factory's content filter has compiled or failed,
 * then loadNow() installs the result and loads the HTML, and onDecidePolicy() lets that one
 * navigation pass. Image requests reach a single scheme handler, which uses the views_ map to find
 * the MessageWebView they belong to. Views write to that map when they are made and destroyed, so
 * the factory must outlive them.
 */
#include "ui/webkit/WebViewFactory.h"

#include <pango/pangocairo.h>

#include "base/Folders.h"
#include "base/Log.h"
#include "render/BodyViewRules.h"
#include "render/RemoteImageURL.h"

#include <cstring>
#include <utility>

namespace nalvo::render {

namespace {

// Without the compiled filter the document still gets a policy that keeps remote
// loads out (the filter is the real guard; this only narrows a failed compile).
std::string withFallbackPolicy(const std::string& html) {
    static const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src nalvo-image: data:; "
        "style-src 'unsafe-inline' nalvo-image:; font-src data:; script-src 'none'; form-action 'none'\">";
    // The 6 is the length of "<head>". In "<html><head>..." the tag is found at 6, so the text is
    // cut at 12 and the policy becomes the first thing in the head. A head tag with attributes or
    // capitals is not matched, and the policy then goes in front of the whole document.
    const auto head = html.find("<head>");
    if (head != std::string::npos) return html.substr(0, head + 6) + meta + html.substr(head + 6);
    return meta + html;
}

// Travels through the asynchronous filter save as its user data. The raw pointer cannot tell
// whether the factory still exists, so the weak token must be checked before the pointer is used.
struct FilterCall {
    WebViewFactory* factory;
    std::weak_ptr<const void> alive;
};

}  // namespace

// ---- MessageWebView ----

MessageWebView::MessageWebView(WebViewFactory& factory, WebViewPurpose purpose)
    : factory_(factory), imageHandler_(factory.fetcher()) {
    // This reference is the object's own, beside the one the web view takes, so userContent_ stays
    // valid until the destructor releases it.
    userContent_ = webkit_user_content_manager_new();
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_DENY, nullptr);
    // Every view of a purpose shares the web process of the factory's anchor view.
    WebKitWebView* related = factory.anchor(purpose);
    // Neither a context nor a network session is passed, because a related view takes both from
    // the view it is related to. The settings object is the factory's shared one, so changing it
    // through one view changes it for the others.
    GObject* object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                            factory.settings(), "user-content-manager", userContent_,
                                            "website-policies", policies, nullptr));
    g_object_unref(policies);
    // A new widget starts with a floating reference. Sinking it makes the reference ours, so
    // removing the widget from its container does not free it before the destructor's unref.
    webView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(object));
    factory.views_[webView_] = this;

    // The ids are kept because the widget can live longer than this object if someone else holds a
    // reference. The destructor disconnects them so that no signal arrives with a dangling data
    // pointer.
    handlers_.push_back(g_signal_connect(webView_, "decide-policy", G_CALLBACK(&MessageWebView::onDecidePolicy), this));
    handlers_.push_back(g_signal_connect(webView_, "create", G_CALLBACK(&MessageWebView::onCreate), this));
    handlers_.push_back(g_signal_connect(webView_, "authenticate", G_CALLBACK(&MessageWebView::onAuthenticate), this));
    handlers_.push_back(
        g_signal_connect(webView_, "permission-request", G_CALLBACK(&MessageWebView::onPermissionRequest), this));
    handlers_.push_back(g_signal_connect(webView_, "load-changed", G_CALLBACK(&MessageWebView::onLoadChanged), this));
    handlers_.push_back(g_signal_connect(webView_, "load-failed", G_CALLBACK(&MessageWebView::onLoadFailed), this));
}

MessageWebView::~MessageWebView() {
    // The order matters. Ending the lifetime first covers a load still waiting in the factory for
    // the filter. Disconnecting the handlers before stopping the load keeps signals raised by the
    // stop from reaching a half-destroyed object, and erasing the map entry makes a late image
    // request fail in onSchemeRequest() instead of finding this object.
    lifetime_.reset();
    for (gulong id : handlers_) g_signal_handler_disconnect(webView_, id);
    factory_.views_.erase(webView_);
    imageHandler_.stopAll();
    webkit_web_view_stop_loading(webView_);
    webkit_user_content_manager_remove_all_filters(userContent_);
    g_object_unref(userContent_);
    g_object_unref(webView_);
}

void MessageWebView::loadDocument(std::string html) {
    // The number marks which request is the latest. If two documents are handed over before the
    // filter is ready, they carry 1 and 2. When the waiters run, generation_ is 2, so the first
    // returns and only the second is loaded.
    const std::uint64_t generation = ++generation_;
    imageHandler_.stopAll();
    factory_.whenFilterReady(lifetime_.guard([this, generation, html = std::move(html)](WebKitUserContentFilter* filter) {
        if (generation_ != generation) return;  // superseded
        loadNow(html, filter);
    }));
}

void MessageWebView::loadNow(const std::string& html, WebKitUserContentFilter* filter) {
    // The manager lasts across loads, so the previous load's filter is taken off before the
    // current one goes on. With a null filter none is installed, and the HTML gets the fallback
    // policy instead.
    webkit_user_content_manager_remove_all_filters(userContent_);
    if (filter) webkit_user_content_manager_add_filter(userContent_, filter);
    // Must be set before the load starts, since onDecidePolicy() refuses the document's own
    // navigation without it.
    expectingNavigation_ = true;
    // With a null base address WebKit loads the document as "about:blank", which is the address
    // onDecidePolicy() compares with. The temporary string with the policy lives until the call
    // has returned.
    webkit_web_view_load_html(webView_, filter ? html.c_str() : withFallbackPolicy(html).c_str(), nullptr);
}

void MessageWebView::stop() {
    // Makes a load that still waits for the filter outdated, so it cannot replace the blank
    // document later.
    ++generation_;
    imageHandler_.stopAll();
    webkit_web_view_stop_loading(webView_);
    // The blank document is a navigation like any other and needs the same permission.
    expectingNavigation_ = true;
    webkit_web_view_load_html(webView_, "", nullptr);
}

gboolean MessageWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
    auto* self = static_cast<MessageWebView*>(data);
    // A response decision is not a navigation decision, so it has to be answered before the cast
    // below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto navigationType = webkit_navigation_action_get_navigation_type(action);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;

    // Clicks are tested before the expected load, so a clicked link to "about:blank" cannot use up
    // its permission. A click without an address is still refused and counted, but no signal is
    // sent.
    if (navigationType == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        webkit_policy_decision_ignore(decision);
        ++self->refusedNavigations_;
        if (uri) self->linkActivated_.emit(uri);
        return TRUE;
    }
    // Only the document we load is let through; frames, refreshes, form submissions,
    // reloads and history moves all arrive here and are refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->expectingNavigation_ && uri &&
        std::strcmp(uri, "about:blank") == 0 && navigationType == WEBKIT_NAVIGATION_TYPE_OTHER) {
        // The permission is good for one navigation. A second "about:blank" is refused until
        // loadNow() or stop() grants it again.
        self->expectingNavigation_ = false;
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    ++self->refusedNavigations_;
    webkit_policy_decision_ignore(decision);
    // TRUE says the decision has been made here. With FALSE, WebKit's default handling would
    // follow.
    return TRUE;
}

GtkWidget* MessageWebView::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // never a new window
}

gboolean MessageWebView::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    webkit_authentication_request_cancel(request);  // no credentials, ever
    // TRUE keeps WebKit from showing its own password dialog.
    return TRUE;
}

gboolean MessageWebView::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void MessageWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<MessageWebView*>(data)->loadFinished_.emit();
}

gboolean MessageWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    // WebKit reports a failed load as finished too, so a listener on both signals hears the
    // failure first and then the finish.
    static_cast<MessageWebView*>(data)->loadFailed_.emit();
    return FALSE;
}

// ---- WebViewFactory ----

WebViewFactory::WebViewFactory(Options options) : options_(std::move(options)) {
    context_ = webkit_web_context_new();
    // Documents come from strings: nothing to keep in a page cache.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The handler gets a plain pointer to this factory and serves every view in the context. Which
    // view a request came from is worked out in onSchemeRequest().
    webkit_web_context_register_uri_scheme(context_, std::string(remoteImageScheme).c_str(),
                                           &WebViewFactory::onSchemeRequest, this, nullptr);

    std::error_code error;
    // Passing an error code keeps a folder that cannot be made from throwing out of the
    // constructor.
    std::filesystem::create_directories(options_.filterStoreFolder, error);
    filterStore_ = webkit_user_content_filter_store_new(options_.filterStoreFolder.c_str());
    const std::string& rules = contentFilterRules();
    GBytes* bytes = g_bytes_new(rules.data(), rules.size());
    // The save ends later, from the main loop, and views made before then queue their loads in
    // filterWaiters_. onFilterSaved() takes ownership of the FilterCall.
    webkit_user_content_filter_store_save(filterStore_, std::string(contentFilterIdentifier).c_str(), bytes, nullptr,
                                          &WebViewFactory::onFilterSaved, new FilterCall{this, lifetime_.token()});
    g_bytes_unref(bytes);
}

WebViewFactory::~WebViewFactory() {
    // The running save is not cancelled. Expiring its token makes onFilterSaved() drop the result
    // without touching this object. The anchor views are released next, before the sessions,
    // settings and context they were built with.
    lifetime_.reset();
    for (auto& [purpose, view] : anchors_) g_object_unref(view);
    if (filter_) webkit_user_content_filter_unref(filter_);
    g_object_unref(filterStore_);
    for (auto& [purpose, session] : sessions_) g_object_unref(session);
    if (settings_) g_object_unref(settings_);
    g_object_unref(context_);
}

WebViewFactory& WebViewFactory::shared() {
    // Made once and never deleted, so its destructor does not run during program exit, when other
    // static objects may already be gone.
    static WebViewFactory* factory = [] {
        const Folders folders = Folders::standard();
        Options options;
        options.fetcher = RemoteImageFetcher::shared(folders.caches / "RemoteImages");
        options.filterStoreFolder = folders.caches / "ContentFilters";
        return new WebViewFactory(std::move(options));
    }();
    return *factory;
}

std::unique_ptr<MessageWebView> WebViewFactory::create(WebViewPurpose purpose) {
    // The constructor is private and open to the factory as a friend, which std::make_unique is
    // not.
    return std::unique_ptr<MessageWebView>(new MessageWebView(*this, purpose));
}

void WebViewFactory::whenFilterReady(std::function<void(WebKitUserContentFilter*)> ready) {
    // Tests filterDone_ and not filter_, because a failed compile also leaves filter_ null, and
    // its callers would then wait forever. The filter passed on still belongs to the factory.
    if (filterDone_) {
        ready(filter_);
        return;
    }
    filterWaiters_.push_back(std::move(ready));
}

void WebViewFactory::onFilterSaved(GObject* store, GAsyncResult* result, gpointer data) {
    // Frees the call data on every way out, including the early return.
    std::unique_ptr<FilterCall> call(static_cast<FilterCall*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    // The result is collected even when the factory is gone, since the filter or error it carries
    // has to be released here.
    if (call->alive.expired()) {
        if (filter) webkit_user_content_filter_unref(filter);
        if (error) g_error_free(error);
        return;
    }
    WebViewFactory* self = call->factory;
    if (!filter) {
        log::error("InsecureContentBlocker", std::string("Could not compile the insecure content rule list: ") +
                                                 (error ? error->message : "unknown error"));
    }
    if (error) g_error_free(error);
    // The reference from the save is kept until the factory's destructor.
    self->filter_ = filter;
    self->filterDone_ = true;
    // The result is stored and the list moved out before any waiter runs. A waiter that calls
    // whenFilterReady() again is then answered at once and does not grow the list being walked.
    auto waiters = std::move(self->filterWaiters_);
    self->filterWaiters_.clear();
    for (auto& waiter : waiters) waiter(filter);
}

void WebViewFactory::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebViewFactory*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto it = self->views_.find(view);
    // Anchor views and views already destroyed are not in the map. The request still has to be
    // finished with an error, or it would stay pending.
    if (it == self->views_.end()) {
        GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "No such view");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    it->second->imageHandler().start(request);
}

WebKitWebView* WebViewFactory::anchor(WebViewPurpose purpose) {
    // The first use of a purpose inserts a null entry, and the reference lets the code below fill
    // it in place.
    auto& view = anchors_[purpose];
    if (!view) {
        // Never shown and never loaded: it only keeps the purpose's web process, so a
        // new view does not wait for a process to start after the last one closed.
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session", session(purpose), "settings", settings(),
            "user-content-manager", content, nullptr)));
        // The view holds its own reference to the manager.
        g_object_unref(content);
    }
    return view;
}

WebKitNetworkSession* WebViewFactory::session(WebViewPurpose purpose) {
    auto& session = sessions_[purpose];
    if (!session) {
        session = webkit_network_session_new_ephemeral();
        // Ephemeral alone still sends cookies back within the session.
        webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session),
                                                WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
    }
    return session;
}

namespace {

// The installed family the desktop's interface font resolves to ("Cantarell 11"
// gives "Cantarell", or the sans-serif face that stands in when it is missing).
std::string desktopSansFamily() {
    gchar* fontName = nullptr;
    // Without default settings the name stays null, and the generic "sans-serif" is looked up
    // instead.
    if (GtkSettings* desktop = gtk_settings_get_default()) g_object_get(desktop, "gtk-font-name", &fontName, nullptr);
    PangoFontDescription* wanted = pango_font_description_from_string(fontName ? fontName : "sans-serif");
    g_free(fontName);
    std::string family = "sans-serif";
    PangoFontMap* fonts = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(fonts);
    if (PangoFont* font = pango_context_load_font(context, wanted)) {
        PangoFontDescription* found = pango_font_describe(font);
        // The name belongs to the description, so it is copied into family before the description
        // is freed.
        if (const char* name = pango_font_description_get_family(found); name && *name) family = name;
        pango_font_description_free(found);
        g_object_unref(font);
    }
    g_object_unref(context);
    pango_font_description_free(wanted);
    return family;
}

}  // namespace

WebKitSettings* WebViewFactory::settings() {
    // One settings object serves the anchors and the message views, so the font lookup and feature
    // switches below run only once.
    if (settings_) return settings_;
    settings_ = webkit_settings_new_with_settings(
        // Our user scripts need the engine; the page's own script markup is stripped.
        "enable-javascript", TRUE, "enable-javascript-markup", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "javascript-can-access-clipboard", FALSE, "enable-webgl", FALSE, "enable-developer-extras", FALSE,
        "enable-page-cache", FALSE, "enable-html5-local-storage", FALSE, "enable-html5-database", FALSE,
        "enable-media-stream", FALSE, "enable-webrtc", FALSE, "enable-encrypted-media", FALSE,
        "media-playback-requires-user-gesture", TRUE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "allow-modal-dialogs", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "auto-load-images", TRUE, nullptr);
    // Text that no usable face reaches (a table in a quirks document, a missing
    // family) takes the standard face, which would be a serif one: make it, and the
    // generic sans-serif, the desktop's own sans-serif face.
    const std::string sans = desktopSansFamily();
    webkit_settings_set_default_font_family(settings_, sans.c_str());
    webkit_settings_set_sans_serif_font_family(settings_, sans.c_str());
    // A clicked link opened a connection even when its navigation was refused.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    // Features are matched by identifier as the running WebKit lists them, so one it does not have
    // is simply passed over. The entries belong to the list, which is released only after the
    // loop.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(feature);
        if (id && (std::strcmp(id, "LinkPreconnect") == 0 || std::strcmp(id, "LinkPrefetch") == 0 ||
                   std::strcmp(id, "SpeculationRules") == 0 || std::strcmp(id, "LinkDNSPrefetch") == 0)) {
            webkit_settings_set_feature_enabled(settings_, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
    return settings_;
}

}  // namespace nalvo::render
