#pragma once

#include "render/BodyViewRules.h"
#include "render/HTMLUtilities.h"
#include "render/RemoteImageFetcher.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The views' side of the web layer. WebKit and everything behind these classes live in
// a module of their own, loaded when the first body is shown or printed: a program
// that links WebKit pays for it at every start, before its first frame.

namespace nalvo::render {

// The inputs of one body view besides the HTML (the application settings).
struct BodyViewOptions {
    bool useWhiteBackground = false;
    bool allowsInsecureContent = false;
    bool blocksTrackers = true;
    double zoom = 1.0;
    ColorScheme colorScheme = ColorScheme::light;
    friend bool operator==(const BodyViewOptions&, const BodyViewOptions&) = default;
};

// The HTML body of one message, as tall as its document (between 40 and 30000 pixels).
class MessageBodyView : public Gtk::Box {
public:
    ~MessageBodyView() override;

    // Applies the inputs; reloads only when the finished document or the insecure
    // content flag changed (a zoom change alone sets the zoom and asks for a new height).
    virtual void update(std::string_view html, const BodyViewOptions& options) = 0;
    virtual double height() const = 0;
    virtual bool scrollsItself() const = 0;
    // Documents loaded so far.
    virtual std::size_t loadCount() const = 0;

    sigc::signal<void(double)>& signalHeightChanged() { return heightChanged_; }
    // A clicked http/https link (tracking parameters removed when blocking trackers)
    // or mailto link; anything else is ignored.
    sigc::signal<void(const LinkDecision&)>& signalLinkActivated() { return linkActivated_; }
    // The names of the images blocked in the loaded document, after each (re)load.
    sigc::signal<void(const std::vector<std::string>&)>& signalBlockedTrackers() { return blockedTrackers_; }
    // The folded quote was shown (true) or hidden again (false).
    sigc::signal<void(bool)>& signalQuoteToggled() { return quoteToggled_; }

protected:
    MessageBodyView();

    sigc::signal<void(double)> heightChanged_;
    sigc::signal<void(const LinkDecision&)> linkActivated_;
    sigc::signal<void(const std::vector<std::string>&)> blockedTrackers_;
    sigc::signal<void(bool)> quoteToggled_;
};

// Where a web layer keeps what it fetches and compiles.
struct WebLayerOptions {
    std::shared_ptr<RemoteImageFetcher> fetcher;
    // Where WebKit keeps the compiled content filter.
    std::filesystem::path filterStoreFolder;
};

// One printed document: to the printer through the print dialog, or into a PDF file.
struct PrintRequest {
    std::string document;
    std::string title;
    std::optional<std::filesystem::path> pdfFile;
    Gtk::Window* parent = nullptr;  // the dialog's parent, held weakly; may be null
    bool allowsInsecureContent = false;
    bool blocksTrackers = true;
    // Told whether the print succeeded, once it has ended.
    std::function<void(bool success)> finished;
};

// Makes the body views and prints. Main thread only.
class WebLayer {
public:
    virtual ~WebLayer();

    // The program's web layer over the standard folders: the module is loaded on first use.
    static WebLayer& shared();
    // A web layer of its own (its own filter folder and fetcher), from the same module.
    static std::unique_ptr<WebLayer> load(WebLayerOptions options);

    // A new view, owned by the container it is added to.
    virtual MessageBodyView* makeBodyView(bool foldsQuotedText, double initialHeight = smallestBodyHeight) = 0;
    // Starts printing; the job keeps itself alive until the print operation has ended.
    virtual void print(PrintRequest request) = 0;
    // Print jobs not yet ended, of the whole program.
    virtual std::size_t activePrintJobs() const = 0;
};

// The file name of the module, installed next to the program.
inline constexpr const char* webModuleFileName = "nalvo-web.so";
// The module's one entry: a web layer over `options`, or over the standard folders when null.
using WebModuleEntry = WebLayer* (*)(const WebLayerOptions* options);
inline constexpr const char* webModuleEntryName = "nalvo_web_layer_create";

// Hands an http(s) link to the desktop's browser.
void openInBrowser(const std::string& url);

}  // namespace nalvo::render
