#pragma once

#include "editor/InlineImageStore.h"
#include "viewrules/editor/ComposeBodyText.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/listbox.h>
#include <gtkmm/popover.h>
#include <gtkmm/popovermenu.h>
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
// code-block backgrounds, strikethrough and underlines are drawn here; undo is the model's own.
class ComposeBodyView : public Gtk::TextView {
public:
    explicit ComposeBodyView(std::shared_ptr<editor::ComposeBodyText> body);
    ~ComposeBodyView() override;

    const std::shared_ptr<editor::ComposeBodyText>& body() const { return body_; }

    // Kept light inside a dark window: pasted HTML is then read for light paper.
    void setLightAppearance(bool light);
    // Follows a change of the window's dark style.
    void appearanceChanged();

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

    // The completion list at the caret, open while a completion is pending, and the
    // context menu; both live under `host` (a text view keeps no foreign children).
    void attachCompletion(Gtk::Widget& host);
    // The completion list at the caret, open while a completion is pending.
    Gtk::Popover& completionPopover() { return *completion_; }
    bool completionShown() const;

    // The context menu (right click, Shift+F10, the Menu key): the clipboard, the body's
    // own undo history, select all and emoji. Opens at the point, or at the caret.
    void popUpContextMenu(std::optional<Gdk::Rectangle> at = std::nullopt);
    Gtk::PopoverMenu& contextMenu() { return *contextMenu_; }

    // Told after the model changed (the bridge writes the body back).
    std::function<void()> onTextChanged;
    std::function<void()> onSelectionChanged;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    static void insertTextBefore(GtkTextBuffer*, GtkTextIter* location, char* text, int length, gpointer self);
    static void deleteRangeBefore(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer self);
    static void markSet(GtkTextBuffer*, GtkTextIter*, GtkTextMark* mark, gpointer self);

    void mirror(const editor::StorageEdit& edit);
    void insertRuns(int charOffset, editor::TextRange range);
    void applyTags(editor::TextRange range);
    std::vector<GtkTextTag*> tagsFor(const editor::TextAttributes& attributes);
    GtkTextTag* tag(const std::string& name, const std::function<void(GtkTextTag*)>& configure,
                    const char* tableName = nullptr);
    void dropTags();
    void reloadAll();
    void syncSelectionToBuffer();
    // Brings the caret's line into view, once the view has a size.
    void scrollToCaret();
    bool onKeyPressed(guint keyval, guint keycode, Gdk::ModifierType state);
    void updateCompletionPopover();
    void acceptCompletion(editor::ComposeBodyText::CompletionMovement movement);
    void setUpContextMenu();
    void updateContextActions();
    // The caret's rectangle in the coordinates of the popovers' host.
    std::optional<Gdk::Rectangle> caretInHost();
    void drawCodeBlocks(const Glib::RefPtr<Gtk::Snapshot>& snapshot);
    void drawListMarkers(const Glib::RefPtr<Gtk::Snapshot>& snapshot);
    void drawLines(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const char* tagName, bool through);
    void rebuildMarkers();
    void setUpDrops();
    // The picture of an inline image at its size, or its place while it is being loaded.
    GdkTexture* pictureTexture(const editor::InlineImageAttachment& image);
    // Puts the loaded picture of `cid` where its place was shown.
    void showPicture(const std::string& cid);
    void readClipboardHTML();
    void readClipboardText(std::function<void(const std::string&)> use);

    std::shared_ptr<editor::ComposeBodyText> body_;
    GtkTextBuffer* buffer_ = nullptr;
    std::vector<gulong> handlers_;
    std::map<std::string, GtkTextTag*> tags_;
    int mirroring_ = 0;
    double zoom_ = 1;
    bool lightAppearance_ = false;
    bool scrollWhenSized_ = false;
    Gtk::Popover* completion_ = nullptr;
    GtkWidget* completionWidget_ = nullptr;  // cleared when the popover goes
    Gtk::ListBox* completionRows_ = nullptr;
    Gtk::PopoverMenu* contextMenu_ = nullptr;
    GtkWidget* contextMenuWidget_ = nullptr;  // cleared when the menu goes
    Glib::RefPtr<Gio::SimpleActionGroup> contextActions_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    // Pictures loaded for images that came without them, kept while the view lives.
    std::map<std::string, std::shared_ptr<const model::ImageThumbnail>> pictures_;
    // List markers by line; rebuilt after a change that can move or change them.
    std::map<int, std::string> markers_;
    bool markersStale_ = true;
    // Where a font puts its strikethrough and underline, in pixels, by font description.
    struct LineMetrics {
        double ascent = 0, strikePosition = 0, strikeThickness = 0, underlinePosition = 0, underlineThickness = 0;
    };
    std::map<std::string, LineMetrics> lineMetrics_;
};

}  // namespace nalvo::ui
