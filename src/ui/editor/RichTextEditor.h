#pragma once

#include "ui/editor/ComposeBodyView.h"
#include "viewrules/editor/BodyWriteBack.h"
#include "viewrules/editor/RichTextEditorController.h"

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace nalvo::ui {

// The body editor as the compose form and the template editor use it: the body view
// in a scrolled window, its controller attached, and the body written back after every
// change. The owner gives and takes the body as the draft's three fields.
class RichTextEditor : public Gtk::Box {
public:
    explicit RichTextEditor(std::shared_ptr<editor::RichTextEditorController> controller);
    ~RichTextEditor() override;

    // Loads the body unless it is the HTML this editor wrote last (so writing back never
    // reloads). No undo step, no change signal.
    void setBody(const editor::BodyFields& fields);
    // The body as of the last change. Its plain text and HTML are made when asked for
    // after a change, not on every keystroke: a long rich body would otherwise be
    // exported as HTML for each key.
    const editor::BodyFields& body();
    // After every change of the text; read `body()` for the fields.
    sigc::signal<void()>& signalBodyChanged() { return bodyChanged_; }
    // The HTML export failed; the last good HTML was kept.
    sigc::signal<void()>& signalExportFailed() { return exportFailed_; }
    // After every change, with what gathers the mentioned addresses (a walk over the
    // whole body: called only when they are needed).
    std::function<void(const std::function<std::set<std::string>()>& mentioned)> onMentionsChanged;

    void setDefaultFont(const editor::Font& font);
    void setPasteAdoptsDefaultFont(bool adopts);
    void setPasteKeepsColors(bool keeps) { text_->pasteKeepsColors = keeps; }
    void setMarkdownShortcuts(bool on) { text_->markdownShortcuts = on; }
    void setZoom(double zoom) { view_->setZoom(zoom); }
    // Light colour scheme: the editor stays light inside a dark window.
    void setLightAppearance(bool light);
    // Whether the text is drawn on dark paper: the desktop is dark and the editor not kept light.
    bool showsDark() const;
    void setEditable(bool editable);

    editor::ComposeBodyText& text() { return *text_; }
    ComposeBodyView& view() { return *view_; }
    editor::RichTextEditorController& controller() { return *controller_; }
    // The exporter of the write-back (the HTML export unless replaced).
    editor::BodyWriteBack& writer() { return writer_; }

private:
    void reloadText();
    void writeBack();
    void scheduleRefresh();
    void focusAttempt(int attempt);
    void appearanceChanged();

    std::shared_ptr<editor::RichTextEditorController> controller_;
    std::shared_ptr<editor::ComposeBodyText> text_;
    Gtk::ScrolledWindow* scroller_ = nullptr;
    ComposeBodyView* view_ = nullptr;
    editor::BodyWriteBack writer_;
    editor::BodyFields fields_;
    std::string lastLoadedBodyHTML_;
    bool lastLoadedDark_ = false;
    bool light_ = false;
    bool isEditing_ = false;
    bool stale_ = false;  // the text changed since `fields_` were made
    bool pasteAdoptsDefaultFont_ = false;
    editor::Font defaultFont_;
    gulong darkHandler_ = 0;
    sigc::connection refresh_;
    sigc::connection fontChange_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    sigc::signal<void()> bodyChanged_;
    sigc::signal<void()> exportFailed_;
};

}  // namespace nalvo::ui
