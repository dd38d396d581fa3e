/*
 * Checks how views from the shared factory are set up and how a message behaves inside one. The
 * first test creates bare views and reads their settings, session and cookie policy back from
 * WebKit. The other two render documents through BodyViewHarness and question the page with
 * evaluate(), which gets answers even though scripts in the message do not run.
 */
#include "RenderFixture.h"

#include <gtkmm/adjustment.h>

#include <cstring>

using namespace nalvo;
using namespace nalvo::render;
using namespace nalvo::render::testing;

namespace {

// Starts from true, so an identifier that the installed WebKit does not list reads as enabled. The
// caller expects false and so fails on a renamed or removed feature instead of passing unnoticed.
bool featureEnabled(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool enabled = true;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0)
            enabled = webkit_settings_get_feature_enabled(settings, feature);
    }
    // The features belong to the list, so it is released only after the loop has finished with
    // them.
    webkit_feature_list_unref(features);
    return enabled;
}

TEST(WebViewFactoryTest, EveryViewIsHardened) {
    auto& factory = testFactory();
    for (auto purpose : {WebViewPurpose::messageBody, WebViewPurpose::print}) {
        SCOPED_TRACE(purpose == WebViewPurpose::print ? "print" : "body");
        auto view = factory.create(purpose);
        WebKitSettings* settings = webkit_web_view_get_settings(view->webView());
        EXPECT_FALSE(webkit_settings_get_enable_javascript_markup(settings));
        EXPECT_FALSE(webkit_settings_get_javascript_can_open_windows_automatically(settings));
        EXPECT_FALSE(webkit_settings_get_enable_webgl(settings));
        EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
        EXPECT_TRUE(webkit_settings_get_media_playback_requires_user_gesture(settings));
        EXPECT_FALSE(webkit_settings_get_allow_file_access_from_file_urls(settings));
        EXPECT_FALSE(featureEnabled(settings, "LinkPreconnect"));

        // Both purposes use the factory's one context; it is the network session that differs, as
        // the end of the test checks.
        EXPECT_EQ(webkit_web_view_get_context(view->webView()), factory.context());
        WebKitNetworkSession* session = webkit_web_view_get_network_session(view->webView());
        EXPECT_TRUE(webkit_network_session_is_ephemeral(session));
        // Stays empty until the asynchronous reply arrives, which lets the wait tell "no answer
        // yet" from every policy value.
        std::optional<WebKitCookieAcceptPolicy> policy;
        webkit_cookie_manager_get_accept_policy(
            webkit_network_session_get_cookie_manager(session), nullptr,
            [](GObject* manager, GAsyncResult* result, gpointer data) {
                *static_cast<std::optional<WebKitCookieAcceptPolicy>*>(data) =
                    webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            },
            &policy);
        ASSERT_TRUE(test::ui::waitUntil([&] { return policy.has_value(); }));
        EXPECT_EQ(*policy, WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
    }
    // Body views and print views do not share their session.
    auto body = factory.create(WebViewPurpose::messageBody);
    auto print = factory.create(WebViewPurpose::print);
    EXPECT_NE(webkit_web_view_get_network_session(body->webView()),
              webkit_web_view_get_network_session(print->webView()));
    // The filter is compiled asynchronously, so this has to be waited for and not read once.
    ASSERT_TRUE(test::ui::waitUntil([&] { return factory.filterCompiled(); }));
}

// Tries three ways to run code: a script element, the error handler of an image without data, and
// a load handler on the body. Each would put the word "ran" into the title, so a single search
// covers them all.
TEST(WebViewFactoryTest, PageScriptsNeverRun) {
    BodyViewHarness harness(false);
    ASSERT_TRUE(harness.load("<p>Hi</p><script>document.title = 'script ran';</script>"
                             "<img src=\"data:,\" onerror=\"document.title = 'handler ran'\">"
                             "<body onload=\"document.title = 'onload ran'\">",
                             {}));
    // Image errors and load handlers come later than parsing, so the title proves nothing until
    // the page is at rest.
    ASSERT_TRUE(waitUntilPageAtRest(harness.view().webView()));
    const auto title = evaluate(harness.view().webView(), "document.title");
    // Without this a failed evaluation could not be told from a title that was left alone.
    ASSERT_TRUE(title);
    EXPECT_EQ(title->find("ran"), std::string::npos) << *title;
    // The script element must be missing from the document altogether, not merely idle.
    EXPECT_EQ(evaluate(harness.view().webView(), "document.scripts.length"), "0");
}

TEST(WebViewFactoryTest, WheelScrollingMovesTheColumnNotTheMessage) {
    BodyViewHarness harness(false, 640, 300);
    auto& view = harness.view();
    std::string html;
    for (int i = 0; i < 80; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
    ASSERT_TRUE(harness.load(html, {}));
    auto adjustment = harness.scroller().get_vadjustment();
    // The column gets its new size in a later layout, so the range is waited for. With more than
    // 1000 pixels of content in a window 300 high there is room to scroll.
    ASSERT_TRUE(test::ui::waitUntil([&] { return adjustment->get_upper() > 1000; }));

    // The scroll controller of the body view, as a wheel click down would reach it.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(view.gobj()));
    GtkEventController* scroll = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_SCROLL(controller)) scroll = controller;
        // The list hands out a new reference for each item, which is given back here. The pointer
        // kept in scroll stays valid because the widget itself holds its controllers.
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    ASSERT_NE(scroll, nullptr);
    gboolean handled = FALSE;
    // A positive vertical delta means down. The handler's return value lands in the last argument,
    // and TRUE stops the event from going any further.
    g_signal_emit_by_name(scroll, "scroll", 0.0, 3.0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_GT(adjustment->get_value(), 10);
    // The column has moved while the page's own scroll position is still at the top.
    EXPECT_EQ(evaluate(view.webView(), "window.scrollY"), "0");
}

}  // namespace
