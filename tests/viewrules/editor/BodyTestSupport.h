#pragma once

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"
#include "viewrules/editor/ComposeBodyText.h"
#include "viewrules/editor/RichTextEditorController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nalvo::editor::test {

inline const std::shared_ptr<const FontCatalog>& bodyFonts() {
    static const auto fonts = std::make_shared<const FontCatalog>(
        std::vector<FontCatalog::Family>{{"Liberation Sans"}, {"Georgia"}, {"Tinos"}, {"DejaVu Sans Mono", true}}, 13);
    return fonts;
}

// A body with its controller, counting change notifications and mirroring every
// storage edit into a plain copy, as the on-screen view does.
struct Body {
    std::shared_ptr<ComposeBodyText> view = std::make_shared<ComposeBodyText>(bodyFonts());
    RichTextEditorController controller{bodyFonts()};
    int changes = 0;
    icu::UnicodeString mirror;

    Body() {
        controller.textView = view;
        view->onTextDidChange = [this] { ++changes; };
        view->onStorageEdited = [this](const StorageEdit& edit) {
            if (edit.wholeText) {
                mirror = view->text().string();
            } else if (edit.textChanged) {
                mirror.replace(edit.oldRange.location, edit.oldRange.length,
                               view->text().string().tempSubString(edit.oldRange.location, edit.newLength));
            }
        };
    }

    // Types as the keyboard does: "\n" is Return, everything else one key at a time.
    void type(const std::string& keys) {
        const icu::UnicodeString text = fromUTF8(keys);
        for (std::int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            if (c == u'\n') {
                view->insertNewline();
            } else {
                view->insertText(icu::UnicodeString(c));
            }
            i += U16_LENGTH(c);
        }
    }

    void load(const std::string& text, TextAttributes attributes = defaultTextAttributes(*bodyFonts())) {
        view->loadText(AttributedText::fromUTF8(text, std::move(attributes)));
    }

    std::string text() const { return view->text().utf8(); }
    // Attributes of the first character of `needle` in the text.
    const TextAttributes& at(const std::string& needle) const {
        const std::int32_t index = view->text().string().indexOf(fromUTF8(needle));
        EXPECT_GE(index, 0) << needle << " in " << text();
        return view->text().attributesAt(std::max(index, 0));
    }
    void select(std::int32_t location, std::int32_t length = 0) { view->setSelectedRange({location, length}); }
};

}  // namespace nalvo::editor::test
