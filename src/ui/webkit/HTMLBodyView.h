#pragma once

#include "ui/web/WebLayer.h"
#include "ui/webkit/WebViewFactory.h"
#include "render/BodyViewRules.h"
#include "render/HTMLUtilities.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::render {

// The HTML body of one message in a web view that takes exactly the height of its
// document (between 40 and 30000 pixels): tracking images neutralised, remote
// references through the image scheme, the reading wrapper around it, the last
// quote folded behind a toggle when asked. It never scrolls by itself unless the
// height cap is reached; wheel scrolling goes to the scrolled window around it.
class HTMLBodyView : public Glib::ExtraClassInit, public MessageBodyView {
public:
    // `foldsQuotedText` is read once: a caller that changes it makes a new view.
    HTMLBodyView(WebViewFactory& factory, bool foldsQuotedText, double initialHeight = smallestBodyHeight);
    ~HTMLBodyView() override;

    // Applies the inputs; reloads only when the finished document or the insecure
    // content flag changed (a zoom change alone sets the zoom and asks for a new height).
    void update(std::string_view html, const BodyViewOptions& options) override;

    double height() const override { return height_; }
    bool scrollsItself() const override { return height_ >= largestBodyHeight; }
    std::size_t loadCount() const override { return loadCount_; }

    MessageWebView& messageWebView() { return *view_; }
    WebKitWebView* webView() { return view_->webView(); }

private:
    static void classInit(void* klass, void*);
    static gboolean focusBody(GtkWidget* self, GtkDirectionType direction);
    static void onHeightMessage(WebKitUserContentManager*, JSCValue*, gpointer);
    static void onQuoteMessage(WebKitUserContentManager*, JSCValue*, gpointer);
    void applyHeight(double height);
    void applyBackground();
    bool onScroll(double dx, double dy);
    // Moves the focus from the body to the window's next stop in `direction`.
    void leave(GtkDirectionType direction);

    std::unique_ptr<MessageWebView> view_;
    Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
    BodyViewOptions options_;
    bool haveOptions_ = false;
    std::optional<std::string> loadedHTML_;
    std::optional<bool> loadedAllowsInsecureContent_;
    double height_ = smallestBodyHeight;
    // The document's own height as last reported (CSS pixels, before the zoom).
    double reportedHeight_ = 0;
    std::size_t loadCount_ = 0;
    std::vector<gulong> handlers_;
    sigc::connection blockedTrackersIdle_;
    sigc::connection zoomReport_;
};

}  // namespace nalvo::render
