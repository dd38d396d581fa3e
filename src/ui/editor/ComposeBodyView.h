#pragma once

#include "viewrules/editor/ComposeBodyText.h"

#include <gtkmm/listbox.h>
#include <gtkmm/popover.h>
#include <gtkmm/textview.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nalvo::ui {

// The on-screen compose body: a Gtk::TextView whose buffer mirrors the body model
// through tags. The model is the source of truth: typing, deleting, pasting and drops
// are handed to it, and the buffer follows every change it makes. List markers and
// code-block backgrounds are drawn here; undo is the model's own.
class ComposeBodyView : public Gtk::TextView {
public:
    explicit ComposeBodyView(std::shared_ptr<editor::ComposeBodyText> body);
    ~ComposeBodyView() override;

    const std::shared_ptr<editor::ComposeBodyText>& body() const { return body_; }

    // Text magnification, 1 being 100 %.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }

    // Buffer character offset <-> model UTF-16 index.
    int charOffset(std::int32_t index) const;
    std::int32_t modelIndex(int charOffset) const;

    // Clipboard: paste reads HTML, then an image, then files, then text.
    void paste();
    void pasteAsMarkdown();
    void pasteAsPlainText();
    void copy(bool cut);
    // The body's own history (the buffer keeps none).
    void undo();
    void redo();

    // The marker drawn before the list paragraph that starts at the index ("•", "3."),
    // empty for other paragraphs.
    std::string listMarker(std::int32_t paragraphStart);

    // The completion list at the caret, open while a completion is pending; it lives
    // under `host` (a text view keeps no foreign children).
    void attachCompletion(Gtk::Widget& host);
    // The completion list at the caret, open while a completion is pending.
    Gtk::Popover& completionPopover() { return *completion_; }
    bool completionShown() const;

    // Told after the model changed (the bridge writes the body back).
    std::function<void()> onTextChanged;
    std::function<void()> onSelectionChanged;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    static void insertTextBefore(GtkTextBuffer*, GtkTextIter* location, char* text, int length, gpointer self);
    static void deleteRangeBefore(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer self);
    static void markSet(GtkTextBuffer*, GtkTextIter*, GtkTextMark* mark, gpointer self);

    void mirror(const editor::StorageEdit& edit);
    void insertRuns(int charOffset, editor::TextRange range);
    void applyTags(editor::TextRange range);
    std::vector<GtkTextTag*> tagsFor(const editor::TextAttributes& attributes);
    GtkTextTag* tag(const std::string& name, const std::function<void(GtkTextTag*)>& configure);
    void dropTags();
    void reloadAll();
    void syncSelectionToBuffer();
    bool onKeyPressed(guint keyval, guint keycode, Gdk::ModifierType state);
    void updateCompletionPopover();
    void acceptCompletion(editor::ComposeBodyText::CompletionMovement movement);
    void drawCodeBlocks(const Glib::RefPtr<Gtk::Snapshot>& snapshot);
    void drawListMarkers(const Glib::RefPtr<Gtk::Snapshot>& snapshot);
    void rebuildMarkers();
    void setUpDrops();
    void readClipboardHTML();
    void readClipboardText(std::function<void(const std::string&)> use);

    std::shared_ptr<editor::ComposeBodyText> body_;
    GtkTextBuffer* buffer_ = nullptr;
    std::vector<gulong> handlers_;
    std::map<std::string, GtkTextTag*> tags_;
    int mirroring_ = 0;
    double zoom_ = 1;
    Gtk::Popover* completion_ = nullptr;
    GtkWidget* completionWidget_ = nullptr;  // cleared when the popover goes
    Gtk::ListBox* completionRows_ = nullptr;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    // List markers by line; rebuilt after a change that can move or change them.
    std::map<int, std::string> markers_;
    bool markersStale_ = true;
};

}  // namespace nalvo::ui
