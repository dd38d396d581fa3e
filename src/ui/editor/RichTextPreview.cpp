/*
 * Shows an HTML fragment as read-only rich text and opens the link under a click. setHTML keeps
 * the source and load turns it into text; the source is kept so that load can run again when the
 * desktop switches between light and dark. A click goes from widget coordinates to a character in
 * the text, and that character's link passes through activateLink, which refuses what
 * previewOpensLink does not accept.
 */
#include "ui/editor/RichTextPreview.h"

#include "editor/HTMLImport.h"
#include "ui/editor/EditorFonts.h"
#include "viewrules/editor/LinkAddress.h"

#include <adwaita.h>
#include <giomm/appinfo.h>
#include <gtkmm/gestureclick.h>

namespace nalvo::ui {

namespace {
bool isDark() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }
// Below the text's own height: room under the last line, and never less than a line.
constexpr int bottomRoom = 8;
constexpr int minimumHeight = 40;
}  // namespace

RichTextPreview::RichTextPreview()
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      text_((ensureEditorFontCatalog(), std::make_shared<editor::ComposeBodyText>())) {
    set_name("rich-text-preview");
    add_css_class("nalvo-rich-preview");
    text_->editable = false;
    view_ = Gtk::make_managed<ComposeBodyView>(text_);
    view_->set_name("rich-text-preview-text");
    view_->set_editable(false);
    view_->set_cursor_visible(false);
    // The text sits 4 points in from the sides and 8 from the top and bottom.
    view_->set_left_margin(4);
    view_->set_right_margin(4);
    view_->set_top_margin(8);
    view_->set_bottom_margin(8);
    // This margin lies outside the view and adds to the 8 inside it, which makes 16 below the last
    // line.
    view_->set_margin_bottom(bottomRoom);
    append(*view_);
    set_size_request(-1, minimumHeight);

    openLink = [](const std::string& url) {
        Gio::AppInfo::launch_default_for_uri_async(url, Glib::RefPtr<Gio::AppLaunchContext>(), Gio::SlotAsyncReady(),
                                                   Glib::RefPtr<Gio::Cancellable>());
    };

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int presses, double x, double y) {
        // The second release of a double click comes with presses at 2, so the link is not opened
        // twice.
        if (presses == 1) clicked(x, y);
    });
    view_->add_controller(click);

    lastLoadedDark_ = isDark();
    darkHandler_ = g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark",
                                            G_CALLBACK(+[](RichTextPreview* self) {
                                                const bool dark = isDark();
                                                if (dark == self->lastLoadedDark_) return;
                                                self->lastLoadedDark_ = dark;
                                                self->load();
                                            }),
                                            this);
}

RichTextPreview::~RichTextPreview() {
    if (darkHandler_) g_signal_handler_disconnect(adw_style_manager_get_default(), darkHandler_);
}

void RichTextPreview::setHTML(const std::string& html) {
    // Before the first load the remembered HTML is empty too; without the count, a first call with
    // an empty fragment would be taken as already loaded.
    if (loads_ > 0 && html == lastLoadedHTML_) return;
    lastLoadedHTML_ = html;
    load();
}

void RichTextPreview::load() {
    ++loads_;
    const auto& fonts = *editor::FontCatalog::shared();
    std::optional<editor::AttributedText> loaded;
    if (!lastLoadedHTML_.empty()) {
        loaded = editor::HTMLImport::attributedStringFromHTML(lastLoadedHTML_, fonts, lastLoadedDark_);
        if (!loaded) loaded = editor::AttributedText::fromUTF8(lastLoadedHTML_, editor::defaultTextAttributes(fonts));
    }
    text_->loadText(loaded.value_or(editor::AttributedText()));
}

bool RichTextPreview::activateLink(const std::string& url) {
    // The result tells whether the link is allowed, not whether it was opened: an allowed link
    // with openLink unset still gives true.
    if (!editor::previewOpensLink(url)) return false;
    if (openLink) openLink(url);
    return true;
}

void RichTextPreview::clicked(double x, double y) {
    // A drag that selected text is no click on a link.
    if (gtk_text_buffer_get_has_selection(gtk_text_view_get_buffer(view_->gobj()))) return;
    int bufferX = 0, bufferY = 0;
    view_->window_to_buffer_coords(Gtk::TextWindowType::WIDGET, int(x), int(y), bufferX, bufferY);
    GtkTextIter iter;
    if (!gtk_text_view_get_iter_at_location(view_->gobj(), &iter, bufferX, bufferY)) return;
    // Offsets in the view's buffer need not match positions in the text model, hence the
    // conversion. The range check keeps out a spot past the last character, which has no
    // attributes to read.
    const std::int32_t index = view_->modelIndex(gtk_text_iter_get_offset(&iter));
    if (index < 0 || index >= text_->text().length()) return;
    if (const auto& link = text_->text().attributesAt(index).link) activateLink(*link);
}

}  // namespace nalvo::ui
