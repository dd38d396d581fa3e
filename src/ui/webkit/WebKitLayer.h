#pragma once

#include "ui/web/WebLayer.h"
#include "ui/webkit/WebViewFactory.h"

#include <memory>

namespace nalvo::render {

// The web layer over WebKit: body views and print jobs from one web view factory.
class WebKitLayer : public WebLayer {
public:
    // Over a factory the caller keeps alive.
    explicit WebKitLayer(WebViewFactory& factory);
    // Over a factory of its own.
    explicit WebKitLayer(std::unique_ptr<WebViewFactory> factory);
    ~WebKitLayer() override;

    MessageBodyView* makeBodyView(bool foldsQuotedText, double initialHeight) override;
    void print(PrintRequest request) override;
    std::size_t activePrintJobs() const override;

    WebViewFactory& factory() { return factory_; }

private:
    std::unique_ptr<WebViewFactory> owned_;
    WebViewFactory& factory_;
};

}  // namespace nalvo::render
