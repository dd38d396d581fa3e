#include "ui/webkit/HTMLBodyView.h"

#include "ui/common/TabKeys.h"

#include "render/TrackerBlocking.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>

namespace nalvo::render {

namespace {

WebKitUserScript* userScript(const std::string& source) {
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
}

}  // namespace

void HTMLBodyView::classInit(void* klass, void*) {
    static_cast<GtkWidgetClass*>(klass)->focus = &HTMLBodyView::focusBody;
}

gboolean HTMLBodyView::focusBody(GtkWidget* self, GtkDirectionType) {
    // The view itself takes the focus, from either side: coming in backwards GTK would
    // hand it to the view's last inner part, which shows no ring and keeps the keys.
    // Focus already inside: the next stop is past the body.
    GtkWidget* web = gtk_widget_get_first_child(self);
    GtkRoot* root = gtk_widget_get_root(self);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (!web || !gtk_widget_is_drawable(web) || (focus && gtk_widget_is_ancestor(focus, self))) return FALSE;
    return gtk_widget_grab_focus(web);
}

HTMLBodyView::HTMLBodyView(WebViewFactory& factory, bool foldsQuotedText, double initialHeight)
    : Glib::ObjectBase("NalvoHTMLBodyView"),
      Glib::ExtraClassInit(&HTMLBodyView::classInit),
      view_(factory.create(WebViewPurpose::messageBody)),
      height_(initialHeight) {
    set_name("html-body-view");
    WebKitUserContentManager* content = view_->userContent();
    // Folding runs first, so the first measurement sees the folded document.
    if (foldsQuotedText) {
        WebKitUserScript* fold = userScript(quoteFoldingScript());
        webkit_user_content_manager_add_script(content, fold);
        webkit_user_script_unref(fold);
    }
    WebKitUserScript* measure = userScript(heightReporterScript());
    webkit_user_content_manager_add_script(content, measure);
    webkit_user_script_unref(measure);

    const std::string heightName(bodyHeightHandlerName);
    const std::string quoteName(quoteToggleHandlerName);
    webkit_user_content_manager_register_script_message_handler(content, heightName.c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, quoteName.c_str(), nullptr);
    handlers_.push_back(g_signal_connect(content, ("script-message-received::" + heightName).c_str(),
                                         G_CALLBACK(&HTMLBodyView::onHeightMessage), this));
    handlers_.push_back(g_signal_connect(content, ("script-message-received::" + quoteName).c_str(),
                                         G_CALLBACK(&HTMLBodyView::onQuoteMessage), this));

    view_->signalLinkActivated().connect([this](const std::string& uri) {
        auto decision = decideLinkClick(uri, options_.blocksTrackers);
        if (decision.action != LinkAction::ignore) linkActivated_.emit(decision);
    });

    GtkWidget* web = view_->widget();
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, FALSE);
    gtk_widget_set_size_request(web, -1, static_cast<int>(std::lround(height_)));
    gtk_box_append(GTK_BOX(gobj()), web);
    applyBackground();
    webkit_web_view_set_zoom_level(view_->webView(), options_.zoom);

    // One Tab stop, with a ring: Tab and Shift+Tab go on past the body to the controls
    // around it before the page sees them (the page walks its links, then hands the
    // focus to the view's own inner parts, where it stays).
    gtk_widget_add_css_class(web, "nalvo-body-web");
    ui::onTabKeys(*this, [this](Gtk::DirectionType direction) {
        leave(static_cast<GtkDirectionType>(direction));
        return true;
    });
    // Wheel scrolling moves the conversation around the message, not the message.
    scroll_ = Gtk::EventControllerScroll::create();
    scroll_->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    scroll_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    scroll_->signal_scroll().connect(sigc::mem_fun(*this, &HTMLBodyView::onScroll), false);
    add_controller(scroll_);
}

HTMLBodyView::~HTMLBodyView() {
    blockedTrackersIdle_.disconnect();
    zoomReport_.disconnect();
    WebKitUserContentManager* content = view_->userContent();
    for (gulong id : handlers_) g_signal_handler_disconnect(content, id);
    webkit_user_content_manager_unregister_script_message_handler(content, std::string(bodyHeightHandlerName).c_str(),
                                                                  nullptr);
    webkit_user_content_manager_unregister_script_message_handler(content, std::string(quoteToggleHandlerName).c_str(),
                                                                  nullptr);
    view_->stop();
}

void HTMLBodyView::update(std::string_view html, const BodyViewOptions& options) {
    const bool zoomChanged = haveOptions_ && options.zoom != options_.zoom;
    options_ = options;
    haveOptions_ = true;
    applyBackground();
    if (webkit_web_view_get_zoom_level(view_->webView()) != options.zoom) {
        webkit_web_view_set_zoom_level(view_->webView(), options.zoom);
        if (zoomChanged) {
            // The height follows the zoom at once from the last report; a slow web
            // process then corrects it as the page lays itself out again.
            if (auto next = nextBodyHeight(height_, reportedHeight_, options.zoom)) applyHeight(*next);
            webkit_web_view_evaluate_javascript(view_->webView(), std::string(forceHeightReportScript).c_str(), -1,
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            // The page may lay itself out at the new zoom only after that first report:
            // ask again once it had time to, so the height follows.
            zoomReport_.disconnect();
            zoomReport_ = Glib::signal_timeout().connect(
                [this, rounds = 0]() mutable {
                    webkit_web_view_evaluate_javascript(view_->webView(), std::string(forceHeightReportScript).c_str(),
                                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
                    return ++rounds < 15;
                },
                200);
        }
    }
    view_->imageHandler().blocksTrackers = options.blocksTrackers;

    std::string body(html);
    std::vector<std::string> blocked;
    if (options.blocksTrackers) {
        auto result = blockTrackingImages(body);
        body = std::move(result.html);
        blocked = std::move(result.blocked);
    }
    std::string document = wrapReadingHTML(
        rewriteRemoteReferences(upgradeInsecureReferences(body, options.allowsInsecureContent)), options.colorScheme,
        options.useWhiteBackground);

    if (loadedHTML_ == document && loadedAllowsInsecureContent_ == options.allowsInsecureContent) return;

    loadedHTML_ = document;
    loadedAllowsInsecureContent_ = options.allowsInsecureContent;
    view_->imageHandler().allowsInsecureContent = options.allowsInsecureContent;
    ++loadCount_;
    reportedHeight_ = 0;
    view_->loadDocument(std::move(document));

    blockedTrackersIdle_.disconnect();
    blockedTrackersIdle_ = Glib::signal_idle().connect([this, blocked = std::move(blocked)] {
        blockedTrackers_.emit(blocked);
        return false;
    });
}

void HTMLBodyView::onHeightMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<HTMLBodyView*>(data);
    if (!value || !jsc_value_is_number(value)) return;
    const double reported = jsc_value_to_double(value);
    self->reportedHeight_ = reported;
    const double zoom = webkit_web_view_get_zoom_level(self->view_->webView());
    if (auto next = nextBodyHeight(self->height_, reported, zoom)) self->applyHeight(*next);
}

void HTMLBodyView::onQuoteMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    if (!value || !jsc_value_is_boolean(value)) return;
    static_cast<HTMLBodyView*>(data)->quoteToggled_.emit(jsc_value_to_boolean(value));
}

void HTMLBodyView::applyHeight(double height) {
    height_ = height;
    gtk_widget_set_size_request(view_->widget(), -1, static_cast<int>(std::ceil(height)));
    heightChanged_.emit(height);
}

void HTMLBodyView::applyBackground() {
    const GdkRGBA white{1, 1, 1, 1};
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_->webView(), options_.useWhiteBackground ? &white : &clear);
}

void HTMLBodyView::leave(GtkDirectionType direction) {
    GtkWidget* web = view_->widget();
    GtkRoot* root = gtk_widget_get_root(web);
    if (!root) return;
    // GTK's own order from here (focusBody steps out of the body): the next stop before
    // or after it, round to the window's other end when there is none.
    bool moved = gtk_widget_child_focus(GTK_WIDGET(root), direction);
    if (!moved) {
        gtk_root_set_focus(root, nullptr);
        moved = gtk_widget_child_focus(GTK_WIDGET(root), direction);
    }
    // Nothing else takes the keys: they stay on the body.
    if (!moved) gtk_widget_grab_focus(web);
}

bool HTMLBodyView::onScroll(double dx, double dy) {
    if (scrollsItself()) return false;  // capped: the content below the cap stays reachable
    for (Gtk::Widget* ancestor = get_parent(); ancestor; ancestor = ancestor->get_parent()) {
        auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(ancestor);
        if (!scrolled) continue;
        auto forward = [](const Glib::RefPtr<Gtk::Adjustment>& adjustment, double delta, bool wheel) {
            if (!adjustment || delta == 0) return;
            const double step = wheel ? std::pow(adjustment->get_page_size(), 2.0 / 3.0) : 1.0;
            const double upper = std::max(adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size());
            adjustment->set_value(std::min(std::max(adjustment->get_value() + delta * step, adjustment->get_lower()), upper));
        };
        // Wheel clicks move by GTK's own step; touchpads report pixels.
        const bool wheel = !scroll_ || gtk_event_controller_scroll_get_unit(scroll_->gobj()) == GDK_SCROLL_UNIT_WHEEL;
        forward(scrolled->get_vadjustment(), dy, wheel);
        forward(scrolled->get_hadjustment(), dx, wheel);
        return true;
    }
    return false;
}

}  // namespace nalvo::render
