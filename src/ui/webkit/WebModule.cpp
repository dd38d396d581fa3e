// The entry of the web module: the program finds it by name (or, in a build that links
// the web layer in, calls it directly).

#include "ui/webkit/WebKitLayer.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) nalvo::render::WebLayer* nalvo_web_layer_create(
    const nalvo::render::WebLayerOptions* options) {
    using namespace nalvo::render;
    if (!options) return new WebKitLayer(WebViewFactory::shared());
    WebViewFactory::Options factoryOptions;
    factoryOptions.fetcher = options->fetcher;
    factoryOptions.filterStoreFolder = options->filterStoreFolder;
    return new WebKitLayer(std::make_unique<WebViewFactory>(std::move(factoryOptions)));
}

// The entry must keep the type the program calls it through.
static_assert(std::is_same_v<decltype(&nalvo_web_layer_create), nalvo::render::WebModuleEntry>);
