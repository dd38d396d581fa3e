/*
 * Shows and edits a rich-text body in a GtkTextView, with the shared ComposeBodyText as the truth
 * and the GtkTextBuffer as its copy. Typing and deleting are caught before the buffer changes and
 * made on the body instead, whose onStorageEdited callback then writes the result into the buffer
 * through mirror(). While mirroring_ is above zero the buffer's handlers let changes pass, so the
 * view's own writes don't come back as edits. The body counts UTF-16 units and the buffer
 * characters; charOffset() and modelIndex() convert between them. Formatting becomes cached text
 * tags, while list markers, code backgrounds and text lines are painted in snapshot_vfunc().
 * Clipboard reads and picture loads end later and check lifetime_ before using the view.
 */
#include "ui/editor/ComposeBodyView.h"

#include "editor/ComposeImages.h"
#include "editor/HTMLExport.h"
#include "editor/HTMLImport.h"
#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"
#include "editor/PlainTextBody.h"
#include "ui/editor/EditorFonts.h"

#include <adwaita.h>
#include <gdk/gdkkeysyms.h>
#include <giomm/inputstream.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/droptarget.h>
#include <giomm/menu.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <glibmm/main.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

namespace nalvo::ui {

using editor::AttributedText;
using editor::ComposeBodyText;
using editor::TextAttributes;
using editor::TextRange;

namespace {

GdkRGBA rgba(const editor::Color& color) {
    return GdkRGBA{float(color.red), float(color.green), float(color.blue), float(color.alpha)};
}

std::string colorKey(const editor::Color& color) {
    char key[64];
    std::snprintf(key, sizeof key, "%.4f,%.4f,%.4f,%.4f", color.red, color.green, color.blue, color.alpha);
    return key;
}

// The style of the whole application. Callers combine it with lightAppearance_, which keeps this
// one view on light paper in a dark application.
bool darkAppearance() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }

// Links read clearly on the paper they are drawn on: the light style's blue is too dark
// on dark paper.
GdkRGBA linkColor(bool dark) { return dark ? GdkRGBA{0.47f, 0.68f, 0.93f, 1} : GdkRGBA{0.11f, 0.44f, 0.85f, 1}; }

// In pixels before zoom; tagsFor multiplies it by the nesting depth and the zoom.
constexpr double listIndentPerLevel = 24;
// Used as the view's side margin and again in the paragraph tags: a tag's left-margin replaces the
// view's, so it has to contain this inset itself. The code block backgrounds are placed from it
// too.
constexpr int textInsetX = 4;
// These three names are the keys in tags_ by which drawLines finds its ranges, and the names in
// the buffer's tag table, where a name may occur once.
constexpr const char* strikethroughTagName = "strikethrough";
constexpr const char* underlineTagName = "underline";
constexpr const char* linkTagName = "link";

}  // namespace

// Takes over the body's callbacks, which hold one receiver each, so a body serves one view at a
// time. The buffer, the popovers and their pointers must exist before the callbacks are set and
// reloadAll() runs, because those use them.
ComposeBodyView::ComposeBodyView(std::shared_ptr<ComposeBodyText> body) : body_(std::move(body)) {
    add_css_class("nalvo-compose-body");
    set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    set_left_margin(textInsetX);
    set_right_margin(textInsetX);
    set_top_margin(8);
    set_bottom_margin(8);
    // Held until our handlers are gone: the view may drop its buffer first.
    buffer_ = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(gobj())));
    // The model keeps the history: the buffer's own would miss every tag change.
    gtk_text_buffer_set_enable_undo(buffer_, FALSE);
    // Connected ahead of the buffer's default handlers, which do the actual change:
    // insertTextBefore and deleteRangeBefore can then stop the signal and send the edit to the
    // body.
    handlers_.push_back(g_signal_connect(buffer_, "insert-text", G_CALLBACK(insertTextBefore), this));
    handlers_.push_back(g_signal_connect(buffer_, "delete-range", G_CALLBACK(deleteRangeBefore), this));
    // Connected after, so the buffer has finished its own handling of the mark when the selection
    // is read back.
    handlers_.push_back(g_signal_connect_after(buffer_, "mark-set", G_CALLBACK(markSet), this));
    // The three clipboard signals are stopped so that GtkTextView's own handlers don't run and
    // work on the buffer's text alone. They sit on the view's own object and end with it, so their
    // ids needn't be kept as those on the buffer are.
    g_signal_connect(gobj(), "paste-clipboard",
                     G_CALLBACK(+[](GtkTextView* v, gpointer self) {
                         g_signal_stop_emission_by_name(v, "paste-clipboard");
                         static_cast<ComposeBodyView*>(self)->paste();
                     }),
                     this);
    g_signal_connect(gobj(), "copy-clipboard",
                     G_CALLBACK(+[](GtkTextView* v, gpointer self) {
                         g_signal_stop_emission_by_name(v, "copy-clipboard");
                         static_cast<ComposeBodyView*>(self)->copy(false);
                     }),
                     this);
    g_signal_connect(gobj(), "cut-clipboard",
                     G_CALLBACK(+[](GtkTextView* v, gpointer self) {
                         g_signal_stop_emission_by_name(v, "cut-clipboard");
                         static_cast<ComposeBodyView*>(self)->copy(true);
                     }),
                     this);

    auto keys = Gtk::EventControllerKey::create();
    // Capture phase: onKeyPressed sees a key before the text view's own bindings, and returning
    // true keeps it from them.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(sigc::mem_fun(*this, &ComposeBodyView::onKeyPressed), false);
    add_controller(keys);

    completion_ = Gtk::make_managed<Gtk::Popover>();
    // An autohiding popover would grab the input. The caret must stay in the text while the list
    // is open, so typing goes on and onKeyPressed moves through the rows.
    completion_->set_autohide(false);
    completion_->set_has_arrow(false);
    completion_->set_position(Gtk::PositionType::BOTTOM);
    // Opens to the right of the caret: centred on it, a list typed at the start of a
    // line would stick out past the window's left edge.
    completion_->set_halign(Gtk::Align::START);
    completion_->set_name("body-completion");
    completionRows_ = Gtk::make_managed<Gtk::ListBox>();
    completionRows_->set_selection_mode(Gtk::SelectionMode::BROWSE);
    // For the same reason a click on a row must not pull the keyboard focus out of the text.
    completionRows_->set_can_focus(false);
    // The list box selects a clicked row before it activates it, so acceptCompletion can read the
    // selection and the row passed here isn't needed.
    completionRows_->signal_row_activated().connect(
        [this](Gtk::ListBoxRow*) { acceptCompletion(ComposeBodyText::CompletionMovement::returnKey); });
    completion_->set_child(*completionRows_);
    completionWidget_ = GTK_WIDGET(completion_->gobj());
    // GObject sets this pointer to null when the widget goes. completion_ itself would be left
    // dangling, so the destructor asks this one first.
    g_object_add_weak_pointer(G_OBJECT(completionWidget_), reinterpret_cast<gpointer*>(&completionWidget_));

    setUpDrops();
    setUpContextMenu();

    // What the Edit menu sends to the focused body: its history and its two pastes.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("undo", [this] { undo(); });
    actions->add_action("redo", [this] { redo(); });
    actions->add_action("paste-markdown", [this] { pasteAsMarkdown(); });
    actions->add_action("paste-plain-text", [this] { pasteAsPlainText(); });
    insert_action_group("editor", actions);

    // These lambdas hold a plain this; the destructor has to clear them, since the body is shared
    // and may live longer than the view.
    body_->onStorageEdited = [this](const editor::StorageEdit& edit) { mirror(edit); };
    body_->onTextDidChange = [this] {
        if (onTextChanged) onTextChanged();
    };
    body_->onSelectionDidChange = [this] {
        // The buffer is brought in line first, so a listener that asks the view for its caret
        // already finds the new one.
        syncSelectionToBuffer();
        if (onSelectionChanged) onSelectionChanged();
    };
    body_->onNeedsDisplay = [this] { queue_draw(); };
    body_->onCompletionChanged = [this] { updateCompletionPopover(); };
    // The body may already hold text when the view is made, and no edit would announce it.
    reloadAll();
}

// The body is silenced first, so nothing it does from here on can reach a half-destroyed view. The
// buffer's handlers go next, while buffer_ still holds its reference.
ComposeBodyView::~ComposeBodyView() {
    body_->onStorageEdited = nullptr;
    body_->onTextDidChange = nullptr;
    body_->onSelectionDidChange = nullptr;
    body_->onNeedsDisplay = nullptr;
    body_->onCompletionChanged = nullptr;
    for (gulong id : handlers_) g_signal_handler_disconnect(buffer_, id);
    g_object_unref(buffer_);
    // Its host unparents (and so ends) it; one never attached is ours to end.
    if (completionWidget_) {
        // The weak pointer is the address of a member that is about to disappear, so GObject must
        // forget it before the popover can end later.
        g_object_remove_weak_pointer(G_OBJECT(completionWidget_), reinterpret_cast<gpointer*>(&completionWidget_));
        if (!gtk_widget_get_parent(completionWidget_)) delete completion_;
    }
    if (contextMenuWidget_) {
        g_object_remove_weak_pointer(G_OBJECT(contextMenuWidget_), reinterpret_cast<gpointer*>(&contextMenuWidget_));
        if (!gtk_widget_get_parent(contextMenuWidget_)) delete contextMenu_;
    }
}

// Hangs both popovers on the host. Until this is called neither can open: updateCompletionPopover,
// caretInHost and popUpContextMenu return early without a parent. GTK accepts a parent only for a
// widget that has none, so the host is given once.
void ComposeBodyView::attachCompletion(Gtk::Widget& host) {
    completion_->set_parent(host);
    contextMenu_->set_parent(host);
}

// GTK's own menu would offer the buffer's undo, which never has a step (the body keeps
// the history), so the body brings its own menu with the same rows.
void ComposeBodyView::setUpContextMenu() {
    // One action group serves two places: it is inserted into the view here and into the menu
    // further down, under the same prefix.
    contextActions_ = Gio::SimpleActionGroup::create();
    contextActions_->add_action("cut", [this] { copy(true); });
    contextActions_->add_action("copy", [this] { copy(false); });
    contextActions_->add_action("paste", [this] { paste(); });
    contextActions_->add_action("delete", [this] {
        // A break on both sides makes the deletion an undo step of its own, joined neither to the
        // typing before it nor to what follows.
        body_->breakUndoCoalescing();
        body_->deleteRange(body_->selection());
        body_->breakUndoCoalescing();
        syncSelectionToBuffer();
    });
    contextActions_->add_action("undo", [this] {
        body_->undo();
        syncSelectionToBuffer();
    });
    contextActions_->add_action("redo", [this] {
        body_->redo();
        syncSelectionToBuffer();
    });
    contextActions_->add_action("select-all", [this] {
        body_->setSelectedRange({0, body_->text().length()});
        syncSelectionToBuffer();
    });
    // GtkTextView's built-in action, which opens the emoji chooser. What is picked arrives as
    // inserted text and so passes through insertTextBefore.
    contextActions_->add_action("emoji", [this] { activate_action("misc.insert-emoji"); });
    insert_action_group("body-menu", contextActions_);

    auto menu = Gio::Menu::create();
    auto clipboard = Gio::Menu::create();
    clipboard->append("Cu_t", "body-menu.cut");
    clipboard->append("_Copy", "body-menu.copy");
    clipboard->append("_Paste", "body-menu.paste");
    clipboard->append("_Delete", "body-menu.delete");
    menu->append_section(clipboard);
    auto history = Gio::Menu::create();
    history->append("_Undo", "body-menu.undo");
    history->append("_Redo", "body-menu.redo");
    menu->append_section(history);
    auto rest = Gio::Menu::create();
    rest->append("Select _All", "body-menu.select-all");
    rest->append("Insert _Emoji", "body-menu.emoji");
    menu->append_section(rest);

    contextMenu_ = Gtk::make_managed<Gtk::PopoverMenu>(menu);
    contextMenu_->set_name("body-context-menu");
    contextMenu_->set_has_arrow(false);
    contextMenu_->set_position(Gtk::PositionType::BOTTOM);
    contextMenu_->set_halign(Gtk::Align::START);
    // The rows' actions are the view's: the menu lives under the host, so it looks
    // them up through this group.
    contextMenu_->insert_action_group("body-menu", contextActions_);
    contextMenuWidget_ = GTK_WIDGET(contextMenu_->gobj());
    g_object_add_weak_pointer(G_OBJECT(contextMenuWidget_), reinterpret_cast<gpointer*>(&contextMenuWidget_));

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    // Before the view's own gesture, which would open GTK's menu.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this, click](int, double x, double y) {
        // Claiming the press cancels the other gestures for it, so a second menu cannot open on
        // the same click.
        click->set_state(Gtk::EventSequenceState::CLAIMED);
        if (!has_focus()) grab_focus();
        // A click outside the selection moves the caret there, as GTK's menu does.
        int bx = 0, by = 0;
        // Widget coordinates don't include the scroll position; buffer coordinates do, and the
        // iterator lookup needs those.
        window_to_buffer_coords(Gtk::TextWindowType::WIDGET, int(x), int(y), bx, by);
        GtkTextIter at;
        gtk_text_view_get_iter_at_location(gobj(), &at, bx, by);
        const std::int32_t index = modelIndex(gtk_text_iter_get_offset(&at));
        const TextRange selection = body_->selection();
        // Both ends count as inside. With a selection at 5 of length 3, a click at 5 to 8 keeps
        // it, while 4 or 9 moves the caret. An empty selection moves every time.
        if (index < selection.location || index > selection.end() || selection.length == 0) {
            // A completion belongs to the word at the old caret, so it is given up before the
            // caret leaves.
            body_->cancelCompletion();
            body_->setSelectedRange({index, 0});
            syncSelectionToBuffer();
        }
        Gtk::Widget* host = contextMenu_->get_parent();
        if (!host) return;
        double hx = x, hy = y;
        // The popover is placed in its parent's coordinates, not in the view's.
        translate_coordinates(*host, x, y, hx, hy);
        popUpContextMenu(Gdk::Rectangle(int(hx), int(hy), 1, 1));
    });
    add_controller(click);
}

// Called right before the menu opens; the states aren't kept current in between. A name passed to
// enable() must be one that setUpContextMenu added, because the looked-up action is used directly.
// Copy needs only a selection and works in a read-only body too.
void ComposeBodyView::updateContextActions() {
    const bool editable = get_editable() && body_->editable;
    const bool selected = body_->selection().length > 0;
    const auto enable = [this](const char* name, bool on) {
        std::dynamic_pointer_cast<Gio::SimpleAction>(contextActions_->lookup_action(name))->set_enabled(on);
    };
    enable("cut", selected && editable);
    enable("copy", selected);
    enable("paste", editable);
    enable("delete", selected && editable);
    enable("undo", editable && body_->canUndo());
    enable("redo", editable && body_->canRedo());
    enable("select-all", !body_->text().empty());
    enable("emoji", editable);
}

// Where the caret stands, in the host's coordinates, going from buffer to widget to host. Gives
// nothing while the popovers have no host.
std::optional<Gdk::Rectangle> ComposeBodyView::caretInHost() {
    Gtk::Widget* host = completion_->get_parent();
    if (!host) return std::nullopt;
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer_, &caret, gtk_text_buffer_get_insert(buffer_));
    GdkRectangle location;
    gtk_text_view_get_iter_location(gobj(), &caret, &location);
    int x = 0, y = 0;
    buffer_to_window_coords(Gtk::TextWindowType::WIDGET, location.x, location.y, x, y);
    double hostX = x, hostY = y;
    translate_coordinates(*host, x, y, hostX, hostY);
    // A caret position can have no width, for instance at the end of a line; the popover still
    // gets a rectangle of at least one pixel to point to.
    return Gdk::Rectangle(int(hostX), int(hostY), std::max(1, location.width), std::max(1, location.height));
}

// The place is given in the host's coordinates. Opened from the keyboard there is none, and the
// menu points to the caret instead.
void ComposeBodyView::popUpContextMenu(std::optional<Gdk::Rectangle> at) {
    if (!contextMenu_->get_parent()) return;
    if (!at) at = caretInHost();
    if (!at) return;
    // The two popovers would overlap at the caret, so the list gives way to the menu.
    if (completionShown()) completion_->popdown();
    updateContextActions();
    contextMenu_->set_pointing_to(*at);
    contextMenu_->popup();
}

// Model indices count UTF-16 units, buffer offsets characters. In a letter, an emoji of two units
// and a second letter, that second letter has index 3 and offset 2. Mixing the two shifts every
// position after the emoji.
int ComposeBodyView::charOffset(std::int32_t index) const { return body_->charOffset(index); }

std::int32_t ComposeBodyView::modelIndex(int offset) const { return body_->indexAtCharOffset(offset); }

// Gives the cached tag of that name or makes it. The configure function runs only when the tag is
// made, so the name must contain whatever the look depends on. Zoom is the exception: setZoom
// drops all tags. The link colour is the other: appearanceChanged updates it in place. The
// pointers in tags_ are borrowed from the buffer's tag table.
GtkTextTag* ComposeBodyView::tag(const std::string& name, const std::function<void(GtkTextTag*)>& configure,
                                 const char* tableName) {
    auto found = tags_.find(name);
    if (found != tags_.end()) return found->second;
    GtkTextTag* made = gtk_text_buffer_create_tag(buffer_, tableName, nullptr);
    configure(made);
    tags_.emplace(name, made);
    return made;
}

// Removing a tag from the table also takes it off the text and drops the table's reference, so the
// pointers in tags_ are dead afterwards and the map is emptied at once.
void ComposeBodyView::dropTags() {
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer_);
    for (auto& [name, t] : tags_) gtk_text_tag_table_remove(table, t);
    tags_.clear();
}

// Translates the attributes of one run into the tags that show them, making missing ones on the
// way. Attributes left at their default, such as the adaptive text colour or a plain paragraph
// style, give no tag.
std::vector<GtkTextTag*> ComposeBodyView::tagsFor(const TextAttributes& a) {
    std::vector<GtkTextTag*> result;
    // Links first: a mention's own colour, made later, wins over the link colour.
    // Underlines are marks only, as strikethrough: drawLines draws them.
    if (a.link) {
        result.push_back(tag(linkTagName, [this](GtkTextTag* t) {
            // The tag keeps one name in both appearances, so this colour counts only for the
            // moment it is made; appearanceChanged sets it anew later.
            const GdkRGBA color = linkColor(darkAppearance() && !lightAppearance_);
            g_object_set(t, "foreground-rgba", &color, nullptr);
        }, linkTagName));
    }
    if (a.font) {
        // Weight and slant have tags of their own: bold over a long body then moves
        // one tag, where whole fonts would swap at every change of family or size.
        editor::Font f = *a.font;
        // With the two traits removed, bold and regular text of one family and size share a tag. A
        // bold 12 point "Sans" without other traits gives "font:Sans|12.00|0" and "bold".
        f.traits &= ~(editor::FontTraits::bold | editor::FontTraits::italic);
        char key[64];
        std::snprintf(key, sizeof key, "|%.2f|%u", f.pointSize, f.traits);
        result.push_back(tag("font:" + f.family + key, [&](GtkTextTag* t) {
            PangoFontDescription* description = pangoFontDescription(f, zoom_);
            // The font tag must leave weight and slant unset. If it set them to normal, it would
            // compete with the bold and italic tags over the same text.
            pango_font_description_unset_fields(description, PangoFontMask(PANGO_FONT_MASK_WEIGHT | PANGO_FONT_MASK_STYLE));
            g_object_set(t, "font-desc", description, nullptr);
            pango_font_description_free(description);
        }));
        if (a.font->isBold()) {
            result.push_back(tag("bold", [](GtkTextTag* t) { g_object_set(t, "weight", PANGO_WEIGHT_BOLD, nullptr); }));
        }
        if (a.font->isItalic()) {
            result.push_back(tag("italic", [](GtkTextTag* t) { g_object_set(t, "style", PANGO_STYLE_ITALIC, nullptr); }));
        }
    }
    // The adaptive text colour draws no tag, except where a fixed light background
    // (code, a highlight) needs dark text in every appearance.
    std::optional<editor::Color> foreground;
    // The first match wins: a fixed colour of the text's own, then the code colour, then black on
    // a fixed background.
    if (a.foregroundColor && !a.foregroundColor->isCatalog()) {
        foreground = a.foregroundColor;
    } else if (a.markdownCode) {
        foreground = editor::MarkdownFormatting::codeTextColor();
    } else if (a.backgroundColor && !a.backgroundColor->isCatalog()) {
        foreground = editor::Color::black();
    }
    if (foreground) {
        // tag() calls the configure function before it returns, if at all, so the lambda may refer
        // to this local.
        const GdkRGBA color = rgba(*foreground);
        result.push_back(tag("fg:" + colorKey(*foreground),
                             [&](GtkTextTag* t) { g_object_set(t, "foreground-rgba", &color, nullptr); }));
    }
    if (a.backgroundColor && !a.backgroundColor->isCatalog()) {
        const GdkRGBA color = rgba(*a.backgroundColor);
        result.push_back(tag("bg:" + colorKey(*a.backgroundColor),
                             [&](GtkTextTag* t) { g_object_set(t, "background-rgba", &color, nullptr); }));
    }
    if (a.underlineStyle.value_or(0) != 0) {
        result.push_back(tag(underlineTagName, [](GtkTextTag*) {}, underlineTagName));
    }
    if (a.strikethroughStyle.value_or(0) != 0) {
        // Marks the range only: the font's own line is thinner than a pixel at body sizes
        // and the GL renderer drops it, so drawLines draws a visible one.
        result.push_back(tag(strikethroughTagName, [](GtkTextTag*) {}, strikethroughTagName));
    }
    // Text in the default paragraph style needs no tag, since the view's own margins and alignment
    // already fit it.
    if (a.paragraphStyle && !(*a.paragraphStyle == editor::ParagraphStyle{})) {
        const auto& p = *a.paragraphStyle;
        const double depth = double(p.textLists.size());
        // The inset doesn't grow with the zoom, the indents do. One list level without a head
        // indent at zoom 1.5 gives 4 + (0 + 24) * 1.5 = 40 pixels.
        const int left = int(std::lround(textInsetX + (p.headIndent + depth * listIndentPerLevel) * zoom_));
        // GTK takes the first line's indent relative to the left margin. A first line at 0 with a
        // head indent of 18 gives -18 at zoom 1, a hanging indent.
        const int indent = int(std::lround((p.firstLineHeadIndent - p.headIndent) * zoom_));
        GtkJustification justification = GTK_JUSTIFY_LEFT;
        switch (p.alignment) {
            case editor::TextAlignment::center: justification = GTK_JUSTIFY_CENTER; break;
            case editor::TextAlignment::right: justification = GTK_JUSTIFY_RIGHT; break;
            case editor::TextAlignment::justified: justification = GTK_JUSTIFY_FILL; break;
            default: break;
        }
        char key[64];
        // Named by the rounded pixel values rather than by the style, so different styles that
        // look the same at this zoom share one tag.
        std::snprintf(key, sizeof key, "para:%d|%d|%d", int(justification), left, indent);
        result.push_back(tag(key, [&](GtkTextTag* t) {
            g_object_set(t, "justification", justification, "left-margin", left, "indent", indent, nullptr);
        }));
    }
    return result;
}

// Draws a picture at its zoomed size. It looks in the attachment, then among the pictures this
// view has loaded, then in the store of decoded images; failing all, it gives a placeholder and
// asks the body to load the picture. The caller owns the returned reference. Null means that no
// pixbuf could be made.
GdkTexture* ComposeBodyView::pictureTexture(const editor::InlineImageAttachment& image) {
    // A pixbuf needs at least one pixel each way, and a small picture at a low zoom could round to
    // 0.
    const int w = std::max(1, int(std::lround(image.width() * zoom_)));
    const int h = std::max(1, int(std::lround(image.height() * zoom_)));
    std::shared_ptr<const model::ImageThumbnail> picture = image.image();
    if (!picture) {
        if (const auto loaded = pictures_.find(image.cid()); loaded != pictures_.end()) picture = loaded->second;
    }
    if (!picture) picture = editor::InlineImageStore::decodedImage(image.cid());
    GdkPixbuf* scaled = nullptr;
    if (picture) {
        scaled = gdk_pixbuf_scale_simple(picture->pixbuf(), w, h, GDK_INTERP_BILINEAR);
    } else {
        // Its place, faintly, while a worker decodes the picture: never on this thread.
        scaled = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
        // The value is read as red, green, blue and alpha: mid grey at alpha 48 of 255, about a
        // fifth opaque.
        if (scaled) gdk_pixbuf_fill(scaled, 0x80808030);
        std::weak_ptr<int> alive = lifetime_;
        // The content id is copied into the callback, since the attachment may be gone when the
        // picture arrives. The same holds for the view, so the lifetime is checked before any
        // member is used.
        body_->loadPicture(image.cid(), [this, alive, cid = image.cid()](std::shared_ptr<const model::ImageThumbnail> loaded) {
            if (alive.expired()) return;
            // Kept by content id, so a later rebuild of the buffer, such as after a zoom, finds
            // the picture here instead of loading it again.
            pictures_[cid] = std::move(loaded);
            showPicture(cid);
        });
    }
    if (!scaled) return nullptr;
    GdkTexture* texture = gdk_texture_new_for_pixbuf(scaled);
    g_object_unref(scaled);
    return texture;
}

// Puts a loaded picture where its placeholders stand. The whole text is searched, because one
// content id can occur in several places. The model doesn't change, only its copy in the buffer.
void ComposeBodyView::showPicture(const std::string& cid) {
    const AttributedText& text = body_->text();
    bool shown = false;
    for (const auto& run : text.runs({0, text.length()})) {
        const auto* image = dynamic_cast<const editor::InlineImageAttachment*>(run.attributes->attachment.get());
        // An attachment that carries its own image never had a placeholder.
        if (!image || image->image() || image->cid() != cid) continue;
        // Neighbouring attachments with equal attributes can form a single run, so the run is gone
        // through character by character.
        for (std::int32_t index = run.range.location; index < run.range.end(); ++index) {
            GdkTexture* texture = pictureTexture(*image);
            if (!texture) continue;
            const int offset = charOffset(index);
            GtkTextIter start, stop;
            gtk_text_buffer_get_iter_at_offset(buffer_, &start, offset);
            gtk_text_buffer_get_iter_at_offset(buffer_, &stop, offset + 1);
            // Without the guard, deleteRangeBefore would take this for the user deleting the
            // picture and remove it from the body.
            ++mirroring_;
            gtk_text_buffer_delete(buffer_, &start, &stop);
            // The deletion leaves start valid at the gap, so it can serve for the insertion. One
            // character replaces one, and the offsets behind it stay as they were.
            gtk_text_buffer_insert_paintable(buffer_, &start, GDK_PAINTABLE(texture));
            --mirroring_;
            g_object_unref(texture);
            // The new character may have taken over tags from its neighbours; attachments are
            // meant to have none.
            applyTags({index, 1});
            shown = true;
        }
    }
    if (!shown) return;
    // Deleting and inserting can shift a caret or a selection edge that stood next to the picture.
    syncSelectionToBuffer();
    queue_draw();
}

// Copies a range of the body into the buffer. The offset is in characters, the range in model
// units. Callers raise mirroring_ first; otherwise the insertions would be sent back to the body
// as typing.
void ComposeBodyView::insertRuns(int offset, TextRange range) {
    const AttributedText& text = body_->text();
    for (const auto& run : text.runs(range)) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer_, &iter, offset);
        if (run.attributes->attachment) {
            const auto* image = dynamic_cast<const editor::InlineImageAttachment*>(run.attributes->attachment.get());
            for (std::int32_t i = 0; i < run.range.length; ++i) {
                // Inserting invalidates iterators, so the position is fetched again from the
                // offset, which does stay correct.
                gtk_text_buffer_get_iter_at_offset(buffer_, &iter, offset);
                if (GdkTexture* texture = image ? pictureTexture(*image) : nullptr) {
                    gtk_text_buffer_insert_paintable(buffer_, &iter, GDK_PAINTABLE(texture));
                    g_object_unref(texture);
                } else {
                    // U+FFFC, the object replacement character, takes the place of an attachment
                    // that has no texture. The buffer thus still holds one character per
                    // attachment, on which all later offsets rest.
                    gtk_text_buffer_insert(buffer_, &iter, "\xEF\xBF\xBC", 3);
                }
                ++offset;
            }
            continue;
        }
        const std::string utf8 = text.utf8(run.range);
        gtk_text_buffer_insert(buffer_, &iter, utf8.data(), int(utf8.size()));
        // Counted in characters, not in UTF-16 units or in the bytes just inserted, because buffer
        // offsets count characters.
        offset += text.string().countChar32(run.range.location, run.range.length);
    }
    // Inserted text takes the tags around it; this puts the model's in their place.
    applyTags(range);
}

namespace {

using Stretches = std::vector<std::pair<int, int>>;  // [start, end) character offsets, ordered

// Expects stretches in ascending order. One that begins where the last ended extends it: (0, 3)
// followed by (3, 5) becomes (0, 5). Empty or reversed ones are dropped, which without() relies
// on.
void addStretch(Stretches& stretches, int start, int end) {
    if (start >= end) return;
    if (!stretches.empty() && stretches.back().second == start) {
        stretches.back().second = end;
    } else {
        stretches.emplace_back(start, end);
    }
}

// Where the buffer has the tag now, clipped to [from, to).
Stretches taggedStretches(GtkTextBuffer* buffer, GtkTextTag* tag, int from, int to) {
    // Walks from one tag border to the next; start is -1 while outside the tag. With the tag on 2
    // to 6 and 8 to 20, the window from 4 to 10 gives (4, 6) and (8, 10).
    Stretches result;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, from);
    int start = gtk_text_iter_has_tag(&iter, tag) ? from : -1;
    while (gtk_text_iter_forward_to_tag_toggle(&iter, tag)) {
        const int at = gtk_text_iter_get_offset(&iter);
        if (at >= to) break;
        if (gtk_text_iter_starts_tag(&iter, tag)) {
            if (start < 0) start = at;
        } else if (start >= 0) {
            addStretch(result, start, at);
            start = -1;
        }
    }
    // The tag reaches past the window, so its stretch ends where the window does.
    if (start >= 0) addStretch(result, start, to);
    return result;
}

// The parts of `a` outside `b`.
Stretches without(const Stretches& a, const Stretches& b) {
    // Both lists must be ordered. Taking (2, 4) and (6, 12) from (0, 10) leaves (0, 2) and (4, 6);
    // the rest starts at 12, past the end, and addStretch drops it.
    Stretches result;
    std::size_t j = 0;
    for (auto [start, end] : a) {
        while (j < b.size() && b[j].second <= start) ++j;
        // Uses an index of its own, because a stretch of b can reach into the next stretch of a
        // and must be seen again there.
        for (std::size_t k = j; k < b.size() && b[k].first < end; ++k) {
            addStretch(result, start, b[k].first);
            start = std::max(start, b[k].second);
        }
        addStretch(result, start, end);
    }
    return result;
}

}  // namespace

// Every tag added or removed costs the buffer a signal and the view a relayout, so
// each tag changes only where it differs: the stretches it should cover (neighbouring
// runs that share it taken together) against the stretches it covers now.
void ComposeBodyView::applyTags(TextRange range) {
    // The buffer must already hold the text of this range: offsets are counted from the model and
    // applied to the buffer.
    const AttributedText& text = body_->text();
    const int from = charOffset(range.location);
    std::map<GtkTextTag*, Stretches> wanted;
    int offset = from;
    for (const auto& run : text.runs(range)) {
        const int end = offset + text.string().countChar32(run.range.location, run.range.length);
        // An attachment asks for no tags, so the comparison below takes off those it has.
        if (!run.attributes->attachment) {
            // tagsFor may add new tags to tags_. All runs are therefore translated before the loop
            // that walks that map.
            for (GtkTextTag* t : tagsFor(*run.attributes)) addStretch(wanted[t], offset, end);
        }
        offset = end;
    }
    const int to = offset;
    if (to <= from) return;
    static const Stretches none;
    for (const auto& [name, t] : tags_) {
        // A tag that no run asks for is compared with an empty list and so leaves the whole range.
        const auto found = wanted.find(t);
        const Stretches& should = found == wanted.end() ? none : found->second;
        const Stretches has = taggedStretches(buffer_, t, from, to);
        GtkTextIter start, stop;
        // Changing tags moves no text, so the offsets in both lists hold through all removals and
        // additions.
        for (auto [a, b] : without(has, should)) {
            gtk_text_buffer_get_iter_at_offset(buffer_, &start, a);
            gtk_text_buffer_get_iter_at_offset(buffer_, &stop, b);
            gtk_text_buffer_remove_tag(buffer_, t, &start, &stop);
        }
        for (auto [a, b] : without(should, has)) {
            gtk_text_buffer_get_iter_at_offset(buffer_, &start, a);
            gtk_text_buffer_get_iter_at_offset(buffer_, &stop, b);
            gtk_text_buffer_apply_tag(buffer_, t, &start, &stop);
        }
    }
}

// Repeats one edit of the body in the buffer. The body already has the new text by now. There are
// three cases: everything replaced, only attributes changed, or one range swapped for another.
void ComposeBodyView::mirror(const editor::StorageEdit& edit) {
    ++mirroring_;
    if (edit.wholeText) {
        gtk_text_buffer_set_text(buffer_, "", 0);
        insertRuns(0, {0, body_->text().length()});
    } else if (!edit.textChanged) {
        applyTags({edit.oldRange.location, edit.newLength});
    } else {
        GtkTextIter start, stop;
        gtk_text_buffer_get_iter_at_offset(buffer_, &start, edit.charStart);
        // The old length in characters comes with the edit, as the replaced text is no longer in
        // the body to be counted.
        gtk_text_buffer_get_iter_at_offset(buffer_, &stop, edit.charStart + edit.oldCharLength);
        if (edit.oldCharLength > 0) gtk_text_buffer_delete(buffer_, &start, &stop);
        insertRuns(edit.charStart, {edit.oldRange.location, edit.newLength});
    }
    --mirroring_;
    // Markers go by line: typing inside a line moves none of them.
    const bool linesKept = edit.textChanged && !edit.wholeText && edit.oldRange.length == 0 &&
                           body_->text().string().tempSubString(edit.oldRange.location, edit.newLength).indexOf(u'\n') < 0 &&
                           body_->text().string().tempSubString(edit.oldRange.location, edit.newLength).indexOf(u'\r') < 0 &&
                           body_->text().string().tempSubString(edit.oldRange.location, edit.newLength).indexOf(char16_t(0x2029)) < 0;
    // Deletions, attribute changes and inserted line breaks can all change the numbering. Here it
    // is only marked as stale; the recount waits for the next rebuildMarkers.
    if (!linesKept) markersStale_ = true;
}

// Fills the buffer anew from the body but keeps the cached tags. The selection is set afterwards,
// since emptying the buffer put the caret at the start.
void ComposeBodyView::reloadAll() {
    ++mirroring_;
    gtk_text_buffer_set_text(buffer_, "", 0);
    insertRuns(0, {0, body_->text().length()});
    --mirroring_;
    markersStale_ = true;
    syncSelectionToBuffer();
    queue_draw();
}

// Keeps the light colours in a dark application. It decides the link colour and what pasted HTML
// is told about the paper it lands on.
void ComposeBodyView::setLightAppearance(bool light) {
    lightAppearance_ = light;
    appearanceChanged();
}

// Of all the tags only the link's depends on the appearance, and changing its property recolours
// the links without touching the text. If there is no link tag yet, tagsFor will make it in the
// right colour.
void ComposeBodyView::appearanceChanged() {
    const auto link = tags_.find(linkTagName);
    if (link == tags_.end()) return;
    const GdkRGBA color = linkColor(darkAppearance() && !lightAppearance_);
    g_object_set(link->second, "foreground-rgba", &color, nullptr);
}

void ComposeBodyView::setZoom(double zoom) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    // A change of 0.001 or less isn't worth a new layout.
    if (std::abs(zoom - zoom_) <= 0.001 || !(zoom > 0)) return;
    zoom_ = zoom;
    // Sizes live in the tags: new tags at the new scale, the text laid out again.
    ++mirroring_;
    // The text goes before the tags, so that taking a tag out of the table finds no ranges to
    // clear.
    gtk_text_buffer_set_text(buffer_, "", 0);
    dropTags();
    --mirroring_;
    reloadAll();
}

// Carries the body's selection over to the buffer's two marks. Methods here call it after they
// have changed the body.
void ComposeBodyView::syncSelectionToBuffer() {
    const TextRange selection = body_->selection();
    const int start = charOffset(selection.location);
    const int end = charOffset(selection.end());
    GtkTextIter insert, bound;
    gtk_text_buffer_get_iter_at_mark(buffer_, &insert, gtk_text_buffer_get_insert(buffer_));
    gtk_text_buffer_get_iter_at_mark(buffer_, &bound, gtk_text_buffer_get_selection_bound(buffer_));
    const int a = gtk_text_iter_get_offset(&insert), b = gtk_text_iter_get_offset(&bound);
    // The ends are compared without regard to direction. A selection made backwards has its caret
    // at the front, and setting it again would turn it round.
    if (std::min(a, b) == start && std::max(a, b) == end) return;
    // Keeps markSet from reporting this selection to the body as a move by the user.
    ++mirroring_;
    gtk_text_buffer_get_iter_at_offset(buffer_, &insert, end);
    gtk_text_buffer_get_iter_at_offset(buffer_, &bound, start);
    gtk_text_buffer_select_range(buffer_, &insert, &bound);
    --mirroring_;
    scrollToCaret();
}

void ComposeBodyView::scrollToCaret() {
    // Scrolled before it has a height, the text view anchors its top to a line below the
    // caret and keeps that offset while its scrollbar stands at the top: the caret's line
    // stays above the visible area for good. So the scroll waits for the first size.
    if (get_height() > 0) {
        gtk_text_view_scroll_mark_onscreen(gobj(), gtk_text_buffer_get_insert(buffer_));
        return;
    }
    // Picked up by size_allocate_vfunc once the view has a height.
    scrollWhenSized_ = true;
}

void ComposeBodyView::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::TextView::size_allocate_vfunc(width, height, baseline);
    if (!scrollWhenSized_ || height <= 0) return;
    // Cleared before the idle call is queued, so further allocations don't queue another. If the
    // view has lost its height by then, scrollToCaret sets it again.
    scrollWhenSized_ = false;
    // Not inside the allocation: scrolling may ask for another layout.
    std::weak_ptr<int> alive = lifetime_;
    Glib::signal_idle().connect_once([this, alive] {
        if (!alive.expired()) scrollToCaret();
    });
}

// Replaces the buffer's insertion: the emission is stopped, the body makes the edit, and mirror()
// has the buffer filled within that call. GTK expects the iterator to be valid and to stand after
// the text on return.
void ComposeBodyView::insertTextBefore(GtkTextBuffer* buffer, GtkTextIter* location, char* text, int length,
                                       gpointer self) {
    auto* view = static_cast<ComposeBodyView*>(self);
    if (view->mirroring_ > 0) return;
    g_signal_stop_emission_by_name(buffer, "insert-text");
    // GTK passes -1 as the length of text that ends with a null character.
    const std::string inserted(text, length < 0 ? std::strlen(text) : std::size_t(length));
    auto& body = *view->body_;
    const std::int32_t index = view->modelIndex(gtk_text_iter_get_offset(location));
    // The body inserts at its selection, so that has to be where the buffer wanted the text. In
    // plain typing the two already agree and the selection is left alone.
    if (body.selection().length > 0 || body.selection().location != index) body.placeSelection({index, 0});
    // Only a lone line break, as Return gives, is handled as a new paragraph being typed. Longer
    // text with breaks in it goes in as a whole.
    if (inserted == "\n" || inserted == "\r\n" || inserted == "\r") {
        body.insertNewline();
    } else {
        body.insertText(editor::fromUTF8(inserted));
    }
    view->syncSelectionToBuffer();
    // The change to the buffer made the caller's iterator invalid, so it is set again from the
    // caret.
    gtk_text_buffer_get_iter_at_mark(buffer, location, gtk_text_buffer_get_insert(buffer));
}

// The counterpart for deleting: the buffer's own deletion is stopped and the range, turned into
// model indices, is removed from the body. Both of the caller's iterators must be valid again on
// return, and they meet at the caret because the range is gone.
void ComposeBodyView::deleteRangeBefore(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, gpointer self) {
    auto* view = static_cast<ComposeBodyView*>(self);
    if (view->mirroring_ > 0) return;
    g_signal_stop_emission_by_name(buffer, "delete-range");
    const std::int32_t from = view->modelIndex(gtk_text_iter_get_offset(start));
    const std::int32_t to = view->modelIndex(gtk_text_iter_get_offset(end));
    view->body_->deleteRange({std::min(from, to), std::abs(to - from)});
    view->syncSelectionToBuffer();
    gtk_text_buffer_get_iter_at_mark(buffer, start, gtk_text_buffer_get_insert(buffer));
    *end = *start;
}

// Tells the body when the user moves the caret or changes the selection by mouse or keyboard.
void ComposeBodyView::markSet(GtkTextBuffer* buffer, GtkTextIter*, GtkTextMark* mark, gpointer self) {
    auto* view = static_cast<ComposeBodyView*>(self);
    if (view->mirroring_ > 0) return;
    // The signal comes for other marks of the buffer too; these two alone make up the selection.
    if (mark != gtk_text_buffer_get_insert(buffer) && mark != gtk_text_buffer_get_selection_bound(buffer)) return;
    GtkTextIter insert, bound;
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_get_iter_at_mark(buffer, &bound, gtk_text_buffer_get_selection_bound(buffer));
    const std::int32_t a = view->modelIndex(gtk_text_iter_get_offset(&insert));
    const std::int32_t b = view->modelIndex(gtk_text_iter_get_offset(&bound));
    const TextRange range{std::min(a, b), std::abs(a - b)};
    // Nothing new to report. Stopping here also keeps an open completion from being cancelled by a
    // signal that moved nothing.
    if (range == view->body_->selection()) return;
    view->body_->cancelCompletion();
    view->body_->setSelectedRange(range);
}

bool ComposeBodyView::completionShown() const { return completion_->get_visible(); }

// Builds the list anew from the body's current rows. Having no rows closes it.
void ComposeBodyView::updateCompletionPopover() {
    const auto rows = body_->completionRows();
    Gtk::Widget* host = completion_->get_parent();
    if (!host) return;
    while (auto* row = completionRows_->get_row_at_index(0)) completionRows_->remove(*row);
    if (rows.empty()) {
        completion_->popdown();
        return;
    }
    for (const auto& text : rows) {
        auto* label = Gtk::make_managed<Gtk::Label>(text);  // plain text: names come from mail
        label->set_xalign(0);
        label->set_margin_start(6);
        label->set_margin_end(6);
        label->set_margin_top(3);
        label->set_margin_bottom(3);
        completionRows_->append(*label);
    }
    // The first row is selected from the start, so Return takes it without any arrow key.
    completionRows_->select_row(*completionRows_->get_row_at_index(0));
    if (auto at = caretInHost()) completion_->set_pointing_to(*at);
    completion_->popup();
}

// Row positions match the body's list, since updateCompletionPopover adds the rows in that order.
// Without a selected row the first one counts; an index outside the list gives an empty string.
void ComposeBodyView::acceptCompletion(ComposeBodyText::CompletionMovement movement) {
    auto* row = completionRows_->get_selected_row();
    const auto rows = body_->completionRows();
    const int index = row ? row->get_index() : 0;
    const std::string chosen = index >= 0 && std::size_t(index) < rows.size() ? rows[std::size_t(index)] : std::string();
    body_->insertCompletion(chosen, movement);
    syncSelectionToBuffer();
}

// Returns true for a key that is dealt with here and false to leave it to the text view. The open
// completion list comes first, as it needs keys that otherwise move the caret or edit the text.
bool ComposeBodyView::onKeyPressed(guint keyval, guint, Gdk::ModifierType state) {
    const bool ctrl = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    const bool alt = (state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK;
    if (completionShown() && !ctrl && !alt) {
        switch (keyval) {
            case GDK_KEY_Up:
            case GDK_KEY_Down: {
                auto* row = completionRows_->get_selected_row();
                const int next = (row ? row->get_index() : 0) + (keyval == GDK_KEY_Up ? -1 : 1);
                // There is no row beyond either end, so the selection stays put. The key is still
                // taken, or the caret would move under the open list.
                if (auto* target = completionRows_->get_row_at_index(next)) completionRows_->select_row(*target);
                return true;
            }
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter: acceptCompletion(ComposeBodyText::CompletionMovement::returnKey); return true;
            case GDK_KEY_Tab: acceptCompletion(ComposeBodyText::CompletionMovement::tab); return true;
            // Escape takes the same way with a movement value of its own, by which the body can
            // tell it from an acceptance.
            case GDK_KEY_Escape: acceptCompletion(ComposeBodyText::CompletionMovement::other); return true;
            default: break;
        }
    }
    // The Menu key and Shift+F10 are the usual keys for a context menu; it opens at the caret.
    if ((keyval == GDK_KEY_Menu && !ctrl && !alt && !shift) || (keyval == GDK_KEY_F10 && shift && !ctrl && !alt)) {
        popUpContextMenu();
        return true;
    }
    // Shift or Caps Lock turns the key value into a capital Z, so both forms are checked and the
    // modifier decides between undo and redo.
    if (ctrl && !alt && (keyval == GDK_KEY_z || keyval == GDK_KEY_Z)) {
        if (shift) {
            redo();
        } else {
            undo();
        }
        return true;
    }
    if (ctrl && !alt && !shift && keyval == GDK_KEY_y) {
        redo();
        return true;
    }
    // The body says whether it used the Tab. If it didn't, the key goes on to the text view.
    if (!ctrl && !alt && keyval == GDK_KEY_Tab && body_->insertTab()) {
        syncSelectionToBuffer();
        return true;
    }
    // Shift+Tab usually arrives as this key value and not as Tab with Shift held.
    if (!ctrl && !alt && keyval == GDK_KEY_ISO_Left_Tab) return body_->insertBacktab();
    return false;
}

// The order is that of the layers: code backgrounds below the text, lines and list markers above
// it. Links are underlined through their own tag, whether or not the text also has an underline
// attribute.
void ComposeBodyView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    drawCodeBlocks(snapshot);
    Gtk::TextView::snapshot_vfunc(snapshot);
    for (const char* name : {underlineTagName, linkTagName}) drawLines(snapshot, name, false);
    drawLines(snapshot, strikethroughTagName, true);
    drawListMarkers(snapshot);
}

// A line through (or under) each stretch of the tag on screen, in the text's colour, at
// the font's strikethrough (underline) position and at least one device pixel thick:
// the font's own lines are thinner than a pixel at most sizes, and GL drops a line that
// falls between pixel rows.
void ComposeBodyView::drawLines(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const char* tagName, bool through) {
    // Looks the tag up without making it: with no tag there can be no marked text.
    const auto found = tags_.find(tagName);
    if (found == tags_.end()) return;
    GtkTextTag* marked = found->second;
    Gdk::Rectangle visible;
    get_visible_rect(visible);
    GtkTextIter at, end;
    gtk_text_view_get_line_at_y(gobj(), &at, visible.get_y(), nullptr);
    gtk_text_view_get_line_at_y(gobj(), &end, visible.get_y() + visible.get_height(), nullptr);
    // One line further, so that the last visible line is included whole.
    gtk_text_iter_forward_line(&end);
    // Starts inside a stretch or moves to the next tag border, which from outside is a beginning.
    // With none left there is nothing to draw.
    if (!gtk_text_iter_has_tag(&at, marked) && !gtk_text_iter_forward_to_tag_toggle(&at, marked)) return;

    int originX = 0, originY = 0;
    // The widget position of the buffer's origin contains the scroll offset, so adding it turns a
    // buffer coordinate into a widget one.
    buffer_to_window_coords(Gtk::TextWindowType::WIDGET, 0, 0, originX, originY);
    const double scale = get_scale_factor();
    const Gdk::RGBA textColor = get_style_context()->get_color();
    PangoContext* context = get_pango_context()->gobj();

    // One line per piece of a stretch that keeps its display line and its tags.
    const auto drawPiece = [&](const GtkTextIter& start, const GtkTextIter& stop) {
        // Steps back from the piece's end to its last character that has a place on the line. A
        // piece of nothing but a line break draws nothing.
        GtkTextIter last = stop;
        do {
            if (gtk_text_iter_equal(&last, &start)) return;
            gtk_text_iter_backward_char(&last);
        } while (gtk_text_iter_ends_line(&last));  // a paragraph break carries no line
        PangoFontDescription* font = pango_font_description_copy(pango_context_get_font_description(context));
        GdkRGBA color = *textColor.gobj();
        GSList* tags = gtk_text_iter_get_tags(&start);  // lowest priority first
        for (GSList* item = tags; item; item = item->next) {
            PangoFontDescription* tagFont = nullptr;
            gboolean foregroundSet = FALSE;
            g_object_get(item->data, "font-desc", &tagFont, "foreground-set", &foregroundSet, nullptr);
            // Tags are merged from the lowest priority up, each replacing the fields it sets: a
            // font tag gives family and size, and the bold tag changes only the weight. The result
            // is the font the text is shown in.
            if (tagFont) pango_font_description_merge(font, tagFont, TRUE);
            pango_font_description_free(tagFont);
            if (foregroundSet) {
                GdkRGBA* foreground = nullptr;
                g_object_get(item->data, "foreground-rgba", &foreground, nullptr);
                if (foreground) color = *foreground;
                gdk_rgba_free(foreground);
            }
        }
        g_slist_free(tags);
        char* key = pango_font_description_to_string(font);
        // Measuring a font is too slow to repeat for every piece in every frame. The zoomed size
        // is part of the description, so another zoom gets entries of its own.
        auto metrics = lineMetrics_.find(key);
        if (metrics == lineMetrics_.end()) {
            PangoFontMetrics* m = pango_context_get_metrics(context, font, nullptr);
            metrics = lineMetrics_
                          .emplace(key, LineMetrics{double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
                                                    double(pango_font_metrics_get_strikethrough_position(m)) / PANGO_SCALE,
                                                    double(pango_font_metrics_get_strikethrough_thickness(m)) / PANGO_SCALE,
                                                    double(pango_font_metrics_get_underline_position(m)) / PANGO_SCALE,
                                                    double(pango_font_metrics_get_underline_thickness(m)) / PANGO_SCALE})
                          .first;
            pango_font_metrics_unref(m);
        }
        g_free(key);
        pango_font_description_free(font);

        GdkRectangle first, final;
        gtk_text_view_get_iter_location(gobj(), &start, &first);
        gtk_text_view_get_iter_location(gobj(), &last, &final);
        // Both ends are compared, since in right-to-left text the last character stands left of
        // the first.
        const int left = std::min(first.x, final.x), right = std::max(first.x + first.width, final.x + final.width);
        if (right <= left) return;
        // The location's top is the top of the character's own font on its line.
        const LineMetrics& m = metrics->second;
        const double ascent = m.ascent;
        const double position = through ? m.strikePosition : m.underlinePosition;
        const double thickness = through ? m.strikeThickness : m.underlineThickness;
        // Pango gives the line's top as a height above the baseline. With y 100, ascent 15,
        // position 5, thickness 1, scale 2 and no scroll offset, the middle is (100 + 15 - 5 +
        // 0.5) * 2 = 221 device pixels.
        const double middle = (originY + first.y + ascent - position + thickness / 2) * scale;
        // A thickness of 0.4 at scale 1 rounds to 0 and is raised to one pixel.
        const double pixels = std::max(1.0, std::round(thickness * scale));
        // Rounded to a whole device pixel so the line fills entire rows. In the example above,
        // with 2 pixels, the top is 220, which is 110 in widget coordinates.
        const double top = std::round(middle - pixels / 2);
        const graphene_rect_t line =
            GRAPHENE_RECT_INIT(float(originX + left), float(top / scale), float(right - left), float(pixels / scale));
        gtk_snapshot_append_color(snapshot->gobj(), &color, &line);
    };

    // The last line can reach below the widget, and without the clip its strokes would be painted
    // outside.
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    gtk_snapshot_push_clip(snapshot->gobj(), &bounds);
    while (gtk_text_iter_compare(&at, &end) < 0) {
        GtkTextIter stretchEnd = at;
        gtk_text_iter_forward_to_tag_toggle(&stretchEnd, marked);
        // Cut at the end of the visible lines, so a long marked stretch costs only what is on
        // screen.
        if (gtk_text_iter_compare(&stretchEnd, &end) > 0) stretchEnd = end;
        GtkTextIter piece = at;
        while (gtk_text_iter_compare(&piece, &stretchEnd) < 0) {
            GtkTextIter next = piece;
            // Null stands for any tag: font and colour can change at such a border, so the piece
            // ends there. A struck line with one bold word in the middle is drawn in three pieces.
            gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
            GtkTextIter nextLine = piece;
            // A piece also ends where the text wraps, because each display line has its own height
            // and left edge.
            if (gtk_text_view_forward_display_line(gobj(), &nextLine) && gtk_text_iter_compare(&nextLine, &next) < 0) {
                next = nextLine;
            }
            if (gtk_text_iter_compare(&next, &stretchEnd) > 0) next = stretchEnd;
            drawPiece(piece, next);
            piece = next;
        }
        at = stretchEnd;
        // From the end of one stretch the next border of this tag is the start of another. If the
        // stretch was cut at the visible end, the border lies beyond it and the loop ends.
        if (!gtk_text_iter_forward_to_tag_toggle(&at, marked)) break;
    }
    gtk_snapshot_pop(snapshot->gobj());
}

// Fills the full lines from a block's first position to its last, across the width of the view and
// not just behind the characters.
void ComposeBodyView::drawCodeBlocks(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto& blocks = body_->codeBlockRanges();
    if (blocks.empty()) return;
    Gdk::Rectangle visible;
    get_visible_rect(visible);
    const GdkRGBA fill = rgba(editor::MarkdownFormatting::codeBackgroundColor());
    for (const TextRange& block : blocks) {
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_offset(buffer_, &start, charOffset(block.location));
        gtk_text_buffer_get_iter_at_offset(buffer_, &end, charOffset(block.end()));
        int top = 0, topHeight = 0, bottom = 0, bottomHeight = 0;
        gtk_text_view_get_line_yrange(gobj(), &start, &top, &topHeight);
        gtk_text_view_get_line_yrange(gobj(), &end, &bottom, &bottomHeight);
        const int last = bottom + bottomHeight;
        // Blocks wholly above or below the visible part are skipped.
        if (last < visible.get_y() || top > visible.get_y() + visible.get_height()) continue;
        int x = 0, y = 0;
        buffer_to_window_coords(Gtk::TextWindowType::WIDGET, 0, top, x, y);
        // Two pixels larger than the text on each side. A view 400 wide gives an area from 2 with
        // width 400 - 8 + 4 = 396, so 2 pixels stay free at both edges.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(float(textInsetX - 2), float(y - 2),
                                                        float(get_width() - 2 * textInsetX + 4), float(last - top + 4));
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &area, 6);
        // A colour node is a plain rectangle; the clip gives it its round corners.
        gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rounded);
        gtk_snapshot_append_color(snapshot->gobj(), &fill, &area);
        gtk_snapshot_pop(snapshot->gobj());
    }
}

// Works out the marker of each list line, keyed by the buffer's line number. It runs only after
// mirror() or reloadAll() has marked the markers stale, so drawing a frame normally costs no
// recount.
void ComposeBodyView::rebuildMarkers() {
    if (!markersStale_) return;
    const AttributedText& text = body_->text();
    markers_.clear();
    // Counted per list object, so an outer list goes on with its numbers after a nested list in
    // between.
    std::map<const editor::TextList*, int> counts;
    int line = 0;
    for (const auto& paragraph : text.paragraphs()) {
        // Advances for skipped paragraphs too, since the number has to match the line in the
        // buffer.
        const int thisLine = line++;
        // An empty paragraph at the very end has no character whose attributes could be read.
        if (paragraph.enclosing.length == 0) continue;
        const auto& style = text.attributesAt(paragraph.enclosing.location).paragraphStyle;
        if (!style || style->textLists.empty()) continue;
        // The last entry is the innermost list, the one whose marker the line shows.
        const editor::TextList* list = style->textLists.back().get();
        // The count is 1 at the first item, so a list starting at 3 gives 1 + 3 - 1 = 3 and then
        // 4.
        const int number = ++counts[list] + list->startingItemNumber - 1;
        markers_[thisLine] = list->marker(number);
    }
    markersStale_ = false;
}

// Takes a model index and gives the marker drawn on that line. The answer is empty for a line
// outside any list and for a position that doesn't start a line.
std::string ComposeBodyView::listMarker(std::int32_t paragraphStart) {
    rebuildMarkers();
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer_, &at, charOffset(paragraphStart));
    if (!gtk_text_iter_starts_line(&at)) return {};
    auto found = markers_.find(gtk_text_iter_get_line(&at));
    return found == markers_.end() ? std::string() : found->second;
}

void ComposeBodyView::drawListMarkers(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const AttributedText& text = body_->text();
    // Must come before the test for emptiness, which would otherwise look at the markers from
    // before the last edit.
    rebuildMarkers();
    if (markers_.empty()) return;
    Gdk::Rectangle visible;
    get_visible_rect(visible);
    GtkTextIter top, bottom;
    gtk_text_view_get_line_at_y(gobj(), &top, visible.get_y(), nullptr);
    gtk_text_view_get_line_at_y(gobj(), &bottom, visible.get_y() + visible.get_height(), nullptr);
    const int from = gtk_text_iter_get_line(&top);
    const int to = gtk_text_iter_get_line(&bottom);
    const Gdk::RGBA color = get_style_context()->get_color();
    // The map is ordered by line, so the walk begins at the first marker on or below the top
    // visible line and stops after the bottom one.
    for (auto it = markers_.lower_bound(from); it != markers_.end() && it->first <= to; ++it) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer_, &at, it->first);
        GdkRectangle location;
        gtk_text_view_get_iter_location(gobj(), &at, &location);
        auto layout = create_pango_layout(it->second);
        // The marker takes the font of the line's first character, and so grows with large text
        // and with the zoom.
        const auto& font = text.attributesAt(modelIndex(gtk_text_iter_get_offset(&at))).font;
        if (font) {
            PangoFontDescription* description = pangoFontDescription(*font, zoom_);
            pango_layout_set_font_description(layout->gobj(), description);
            pango_font_description_free(description);
        }
        int width = 0, height = 0;
        layout->get_pixel_size(width, height);
        int x = 0, y = 0;
        // Markers end 6 zoomed pixels before the text, so "9." and "10." line up on the right.
        // With text at 40, a marker 10 wide and zoom 1.5, it starts at 40 - 10 - 9 = 21. Its
        // bottom is level with that of the first character.
        buffer_to_window_coords(Gtk::TextWindowType::WIDGET, location.x - width - int(6 * zoom_),
                                location.y + location.height - height, x, y);
        gtk_snapshot_save(snapshot->gobj());
        const graphene_point_t point = GRAPHENE_POINT_INIT(float(x), float(y));
        // A layout is drawn at the origin, so the origin is moved to the marker's place and
        // restored before the next one.
        gtk_snapshot_translate(snapshot->gobj(), &point);
        gtk_snapshot_append_layout(snapshot->gobj(), layout->gobj(), color.gobj());
        gtk_snapshot_restore(snapshot->gobj());
    }
}

void ComposeBodyView::setUpDrops() {
    auto target = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    // Before the text view's own target, which would take a file list as text.
    target->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Files are taken only if the body has someone to receive them. Otherwise the drag is left to
    // other drop targets.
    target->signal_accept().connect([this](const Glib::RefPtr<Gdk::Drop>& drop) {
        return bool(body_->onDropFiles) && drop->get_formats()->contain_gtype(GDK_TYPE_FILE_LIST);
    }, false);
    target->signal_enter().connect([this](double, double) {
        if (body_->onFileDrag) body_->onFileDrag(true);
        return Gdk::DragAction::COPY;
    }, false);
    target->signal_leave().connect([this] {
        if (body_->onFileDrag) body_->onFileDrag(false);
    });
    target->signal_drop().connect([this](const Glib::ValueBase& value, double x, double y) {
        auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
        std::vector<std::filesystem::path> files;
        for (GSList* item = list ? gdk_file_list_get_files(list) : nullptr, *head = item; item; item = item->next) {
            // A file without a local path, such as one on a remote share, gives null and is left
            // out.
            if (char* path = g_file_get_path(G_FILE(item->data))) {
                files.emplace_back(path);
                g_free(path);
            }
            if (!item->next) g_slist_free(head);
        }
        int bx = 0, by = 0;
        window_to_buffer_coords(Gtk::TextWindowType::WIDGET, int(x), int(y), bx, by);
        GtkTextIter at;
        gtk_text_view_get_iter_at_location(gobj(), &at, bx, by);
        std::weak_ptr<int> alive = lifetime_;
        // Files go in at the character under the pointer, not at the caret. The body may call back
        // after this handler has returned, so that lambda checks the lifetime, and the selection
        // is synced both now and then. The result tells GTK whether the drop was used.
        const bool taken = body_->dropFiles(files, modelIndex(gtk_text_iter_get_offset(&at)), [this, alive] {
            if (!alive.expired()) syncSelectionToBuffer();
        });
        syncSelectionToBuffer();
        return taken;
    }, false);
    add_controller(target);
}

// Takes the richest form on offer: HTML for its formatting, then a picture, then plain text. All
// three are read asynchronously, so the body changes only after this method has returned.
void ComposeBodyView::paste() {
    auto clipboard = get_clipboard();
    auto formats = clipboard->get_formats();
    std::weak_ptr<int> alive = lifetime_;
    if (formats->contain_mime_type("text/html")) {
        readClipboardHTML();
        return;
    }
    if (formats->contain_gtype(GDK_TYPE_TEXTURE)) {
        // The lambda holds the clipboard as well, as it is needed again to finish the read.
        clipboard->read_texture_async([this, alive, clipboard](Glib::RefPtr<Gio::AsyncResult>& result) {
            Glib::RefPtr<Gdk::Texture> texture;
            try {
                texture = clipboard->read_texture_finish(result);
            } catch (const Glib::Error&) {
                return;
            }
            if (alive.expired() || !texture) return;
            // A texture cannot change, so a worker may read it: encoding and decoding a
            // large picture, and waiting for the decode budget, stay off the main thread.
            body_->pasteImage(
                [texture] {
                    auto png = texture->save_to_png_bytes();
                    gsize size = 0;
                    const auto* data = static_cast<const std::uint8_t*>(png->get_data(size));
                    return std::vector<std::uint8_t>(data, data + size);
                },
                [this, alive] {
                    if (!alive.expired()) syncSelectionToBuffer();
                });
        });
        return;
    }
    readClipboardText([this](const std::string& text) {
        // Plain text takes on the attributes that typing would have at this moment, so it looks
        // like the text around it.
        body_->paste(AttributedText(editor::fromUTF8(text), body_->typingAttributes()));
    });
}

// Calls the given function at most once, from the main loop, and only if the view still exists and
// the text isn't empty. Callers can therefore capture this without a check of their own. The
// selection is synced for them afterwards.
void ComposeBodyView::readClipboardText(std::function<void(const std::string&)> use) {
    auto clipboard = get_clipboard();
    std::weak_ptr<int> alive = lifetime_;
    clipboard->read_text_async([this, alive, clipboard, use](Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::ustring text;
        try {
            text = clipboard->read_text_finish(result);
        } catch (const Glib::Error&) {
            return;
        }
        if (alive.expired() || text.empty()) return;
        use(text.raw());
        syncSelectionToBuffer();
    });
}

namespace {

// Reads a stream to its end in chunks on the main loop (the clipboard's pipe streams
// are not for worker threads), then hands over what was read.
void readAll(const Glib::RefPtr<Gio::InputStream>& stream, std::shared_ptr<std::string> read,
             std::function<void(std::shared_ptr<std::string>)> done) {
    // The callback holds the stream and the text read so far, so both last from one chunk to the
    // next without an owner elsewhere.
    stream->read_bytes_async(65536, [stream, read, done](Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Glib::Bytes> chunk;
        try {
            chunk = stream->read_bytes_finish(result);
        } catch (const Glib::Error&) {
            // After an error the final function isn't called: half a document isn't pasted.
            return;
        }
        gsize size = 0;
        const auto* data = chunk ? static_cast<const char*>(chunk->get_data(size)) : nullptr;
        // A chunk of no bytes is how the stream reports its end.
        if (!data || size == 0) {
            stream->close_async([](Glib::RefPtr<Gio::AsyncResult>&) {});
            done(read);
            return;
        }
        read->append(data, size);
        // Called from the main loop's callback, not from within the previous call, so a long
        // stream doesn't deepen the stack.
        readAll(stream, read, done);
    });
}

}  // namespace

void ComposeBodyView::readClipboardHTML() {
    auto clipboard = get_clipboard();
    std::weak_ptr<int> alive = lifetime_;
    clipboard->read_async({"text/html"}, G_PRIORITY_DEFAULT, [this, alive, clipboard](Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Gio::InputStream> stream;
        try {
            Glib::ustring mime;
            stream = clipboard->read_finish(result, mime);
        } catch (const Glib::Error&) {
            return;
        }
        // There are two waits here, one for the stream and one for its contents. The view can go
        // during either, so the lifetime is checked after both.
        if (alive.expired() || !stream) return;
        readAll(stream, std::make_shared<std::string>(), [this, alive](std::shared_ptr<std::string> read) {
            if (alive.expired()) return;
            std::string html = std::move(*read);
            // Some programs offer HTML as UTF-16 with a byte-order mark.
            if (html.size() >= 2 && static_cast<unsigned char>(html[0]) == 0xFF && static_cast<unsigned char>(html[1]) == 0xFE) {
                // Leaves out the two bytes of the mark and counts two bytes to a unit: 10 bytes
                // hold (10 - 2) / 2 = 4 units. The importer gets UTF-8 in either case.
                icu::UnicodeString wide(reinterpret_cast<const char16_t*>(html.data() + 2), int32_t((html.size() - 2) / 2));
                html = editor::toUTF8(wide);
            }
            // Read with the network off: pasted HTML never fetches anything.
            if (auto text = editor::HTMLImport::attributedStringFromHTML(html, *editor::FontCatalog::shared(),
                                                                        darkAppearance() && !lightAppearance_)) {
                // HTML that the importer gives no text for leaves the body as it was.
                body_->paste(*text);
                syncSelectionToBuffer();
            }
        });
    });
}

void ComposeBodyView::pasteAsMarkdown() {
    readClipboardText([this](const std::string& text) { body_->pasteAsMarkdown(text); });
}

void ComposeBodyView::pasteAsPlainText() {
    readClipboardText([this](const std::string& text) { body_->pasteAsPlainText(text); });
}

// The step is taken in the body's history; its callbacks bring the text back into the buffer, and
// the selection follows here.
void ComposeBodyView::undo() {
    body_->undo();
    syncSelectionToBuffer();
}

void ComposeBodyView::redo() {
    body_->redo();
    syncSelectionToBuffer();
}

// With nothing selected the clipboard keeps what it has. The selection and its text are copied
// first, because a cut removes them from the body further down.
void ComposeBodyView::copy(bool cut) {
    const TextRange selection = body_->selection();
    if (selection.length == 0) return;
    const AttributedText part = body_->text().substring(selection);
    std::vector<Glib::RefPtr<Gdk::ContentProvider>> providers;
    // HTML is offered only when the export gives some, plain text in any case.
    if (auto html = editor::HTMLExport::html(part)) {
        providers.push_back(Gdk::ContentProvider::create("text/html", Glib::Bytes::create(html->data(), html->size())));
    }
    Glib::Value<Glib::ustring> plain;
    plain.init(Glib::Value<Glib::ustring>::value_type());
    plain.set(editor::plainTextFromAttributedString(part));
    providers.push_back(Gdk::ContentProvider::create(plain));
    // The combined provider offers all formats at once, and the receiving program picks the one it
    // understands.
    get_clipboard()->set_content(Gdk::ContentProvider::create(providers));
    // In a read-only view a cut copies and deletes nothing. Otherwise the deletion becomes an undo
    // step of its own, as with the menu's Delete.
    if (cut && get_editable()) {
        body_->breakUndoCoalescing();
        body_->deleteRange(selection);
        body_->breakUndoCoalescing();
        syncSelectionToBuffer();
    }
}

}  // namespace nalvo::ui
