#pragma once

#include "ui/editor/ComposeBodyView.h"

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

namespace nalvo::ui {

// A fragment of HTML (a signature) shown as read-only rich text, as tall as its text
// and never scrolling itself: a wheel over it scrolls the page it sits in. It loads
// again when the HTML or the light or dark appearance changes (the import adapts
// dark text). A click on a link opens only http, https and mailto links.
class RichTextPreview : public Gtk::Box {
public:
    RichTextPreview();
    ~RichTextPreview() override;

    // Loads only when the HTML differs from the last loaded (or the appearance changed
    // since). HTML that cannot be read shows as its own source text.
    void setHTML(const std::string& html);
    const std::string& html() const { return lastLoadedHTML_; }
    // The number of loads so far.
    int loads() const { return loads_; }

    // Opens an allowed link; false (and nothing opened) for any other.
    bool activateLink(const std::string& url);
    // How a link is opened; the desktop's default handler unless replaced.
    std::function<void(const std::string&)> openLink;

    ComposeBodyView& view() { return *view_; }
    const editor::ComposeBodyText& text() const { return *text_; }

private:
    void load();
    void clicked(double x, double y);

    std::shared_ptr<editor::ComposeBodyText> text_;
    ComposeBodyView* view_ = nullptr;
    std::string lastLoadedHTML_;
    bool lastLoadedDark_ = false;
    int loads_ = 0;
    gulong darkHandler_ = 0;
};

}  // namespace nalvo::ui
