#pragma once

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nalvo::editor {

// The three body fields of a draft as the editor writes them after every change.
struct BodyFields {
    std::string plain;
    std::string html;  // empty when the body has no rich formatting
    bool isRich = false;
    bool operator==(const BodyFields&) const = default;
};

// Turns the body into its draft fields. When the HTML export fails on a rich body the
// HTML written last stays (never an empty body in its place) and `exportFailed` says so.
class BodyWriteBack {
public:
    using Exporter = std::function<std::optional<std::string>(const AttributedText&)>;

    explicit BodyWriteBack(std::shared_ptr<const FontCatalog> fonts = FontCatalog::shared());

    Exporter exporter;  // the HTML export; replaceable where a failure is to be shown
    std::string lastGoodHTML;

    struct Result {
        BodyFields fields;
        bool exportFailed = false;
    };
    Result write(const AttributedText& text);

private:
    std::shared_ptr<const FontCatalog> fonts_;
};

}  // namespace nalvo::editor
