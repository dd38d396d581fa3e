#pragma once

#include "ui/editor/RichTextEditor.h"

#include <functional>
#include <memory>
#include <string>

namespace nalvo::ui {

// The body of one template, edited with the compose body editor: the system font, no
// Markdown typing, no completion of templates or people, pasted text keeping its
// fonts and losing its colours. It shows the stored HTML and hands back the body as
// HTML after every change that alters it (the rich HTML, else the plain text's
// export). A body that cannot be written as HTML is not handed back: the stored one
// stays and `onExportFailed` says so.
class TemplateBodyEditor : public RichTextEditor {
public:
    TemplateBodyEditor(std::shared_ptr<editor::RichTextEditorController> controller, std::string storedHTML);

    std::function<void(const std::string& bodyHTML)> onBodyChanged;
    std::function<void()> onExportFailed;

    // The body as last stored or handed back.
    const std::string& storedHTML() const { return storedHTML_; }

private:
    void commitBody();

    std::string storedHTML_;
    bool reported_ = false;  // one report per failing run of edits
};

}  // namespace nalvo::ui
