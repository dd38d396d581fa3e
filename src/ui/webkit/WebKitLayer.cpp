/*
 * Connects the web layer's calls to the WebKit classes: each body view and print job it starts
 * draws its web view from the one factory held here, borrowed or owned.
 */
#include "ui/webkit/WebKitLayer.h"

#include "ui/webkit/HTMLBodyView.h"
#include "ui/webkit/MessagePrintJob.h"

namespace nalvo::render {

WebKitLayer::WebKitLayer(WebViewFactory& factory) : factory_(factory) {}

// factory_ refers to what owned_ holds, so owned_ must be declared before it in the class.
WebKitLayer::WebKitLayer(std::unique_ptr<WebViewFactory> factory) : owned_(std::move(factory)), factory_(*owned_) {}

WebKitLayer::~WebKitLayer() = default;

MessageBodyView* WebKitLayer::makeBodyView(bool foldsQuotedText, double initialHeight) {
    // A managed widget: the container it is added to takes over its lifetime.
    return Gtk::make_managed<HTMLBodyView>(factory_, foldsQuotedText, initialHeight);
}

void WebKitLayer::print(PrintRequest request) {
    auto output = request.pdfFile ? MessagePrintJob::Output::pdf(*request.pdfFile) : MessagePrintJob::Output::printer();
    MessagePrintJob::start(factory_, std::move(request.document), std::move(request.title), std::move(output),
                           request.parent, request.allowsInsecureContent, request.blocksTrackers,
                           std::move(request.finished));
}

std::size_t WebKitLayer::activePrintJobs() const {
    return MessagePrintJob::activeJobCount();
}

}  // namespace nalvo::render
