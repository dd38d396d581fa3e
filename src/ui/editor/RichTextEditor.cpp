/*
 * Connects a compose text model, the view that shows it and a formatting controller, and converts
 * between the model and the body fields its owner deals in. setBody turns fields into text; an
 * edit runs writeBack, which marks the fields stale and signals, and the next body() call exports
 * them. The HTML last loaded or exported is remembered, so handing the same HTML back does not
 * reload the text. Formatting refreshes and changes of the controller's font wait for an idle
 * turn. The controller gets hooks into this widget, which the destructor takes back.
 */
#include "ui/editor/RichTextEditor.h"

#include "base/Log.h"
#include "editor/HTMLImport.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/EditorFonts.h"

#include <adwaita.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

namespace nalvo::ui {

namespace {
bool isDark() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }
}  // namespace

// The font catalog is set up before the text is made and before defaultFont_ reads it; this rests
// on text_ being declared ahead of defaultFont_ in the class.
RichTextEditor::RichTextEditor(std::shared_ptr<editor::RichTextEditorController> controller)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      controller_(std::move(controller)),
      text_((ensureEditorFontCatalog(), std::make_shared<editor::ComposeBodyText>())),
      defaultFont_(editor::FontCatalog::shared()->systemFont()) {
    add_css_class("nalvo-rich-editor");
    set_name("rich-text-editor");
    scroller_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_->set_has_frame(false);
    scroller_->set_vexpand(true);
    scroller_->set_hexpand(true);
    view_ = Gtk::make_managed<ComposeBodyView>(text_);
    view_->set_name("compose-body");
    scroller_->set_child(*view_);
    append(*scroller_);
    view_->attachCompletion(*this);

    text_->baseFont = defaultFont_;
    editor::TextAttributes typing = editor::defaultTextAttributes();
    typing.font = defaultFont_;
    text_->setTypingAttributes(typing);
    lastLoadedDark_ = showsDark();

    view_->onTextChanged = [this] { writeBack(); };
    view_->onSelectionChanged = [this] { scheduleRefresh(); };

    controller_->textView = text_;
    controller_->setFonts(editor::FontCatalog::shared());
    controller_->defaultFont = defaultFont_;
    // The one-shot idle callbacks made with connect_once keep no connection that the destructor
    // could cut, so they check this weak pointer before they touch the editor.
    std::weak_ptr<int> alive = lifetime_;
    controller_->focusView = [this] {
        if (view_->get_root()) view_->grab_focus();
    };
    controller_->scheduleFocusEditor = [this, alive] {
        // Already in a window: the focus is there for the window's next frame. Otherwise
        // the view is tried again on idle turns until a window holds it.
        if (view_->get_root()) {
            focusAttempt(0);
            return;
        }
        Glib::signal_idle().connect_once([this, alive] {
            if (!alive.expired()) focusAttempt(0);
        });
    };
    controller_->confirmMarkdownSwitch = [this, alive](const std::string& detail, std::function<void(bool)> answer) {
        if (alive.expired()) return;
        askMarkdownSwitch(*this, detail, std::move(answer));
    };

    // The usual formatting keys.
    auto keys = Gtk::EventControllerKey::create();
    // Capture lets these keys be seen before the text view handles them itself. Control must be
    // the lone modifier of the three tested: Ctrl+B is taken here, Ctrl+Shift+B passes on.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::ALT_MASK);
            if (mods != Gdk::ModifierType::CONTROL_MASK) return false;
            switch (keyval) {
                case GDK_KEY_b: controller_->toggleFontTrait(editor::FontTraits::bold); return true;
                case GDK_KEY_i: controller_->toggleFontTrait(editor::FontTraits::italic); return true;
                case GDK_KEY_u: controller_->toggleUnderline(); return true;
                default: return false;
            }
        },
        false);
    view_->add_controller(keys);

    darkHandler_ = g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark",
                                            G_CALLBACK(+[](RichTextEditor* self) {
                                                self->appearanceChanged();
                                            }),
                                            this);
    Glib::signal_idle().connect_once([this, alive] {
        if (!alive.expired()) controller_->refreshFormattingState();
    });
}

RichTextEditor::~RichTextEditor() {
    if (darkHandler_) g_signal_handler_disconnect(adw_style_manager_get_default(), darkHandler_);
    refresh_.disconnect();
    fontChange_.disconnect();
    // The controller is held by shared pointer and may live on after the editor, while these three
    // hooks capture the editor by raw pointer.
    controller_->focusView = nullptr;
    controller_->scheduleFocusEditor = nullptr;
    controller_->confirmMarkdownSwitch = nullptr;
}

void RichTextEditor::setBody(const editor::BodyFields& fields) {
    // Brings the fields up to date first, so that the comparison is with the text as it stands.
    // The reference is to fields_ itself, so the comparison has to be done before the assignment
    // below.
    const editor::BodyFields& current = body();
    // Plain text counts only while the new HTML is empty: the same HTML with other plain text is
    // no change.
    const bool changed = fields.html != lastLoadedBodyHTML_ || (fields.html.empty() && fields.plain != current.plain);
    fields_ = fields;
    // A setBody called from a change handler updates the fields but does not replace the text
    // being edited.
    if (changed && !isEditing_) reloadText();
}

void RichTextEditor::reloadText() {
    // After setBody this returns at once, as the fields were brought up to date there; on an
    // appearance change it rescues typing that was not exported yet.
    body();  // the fields of the text as it stands, when it changed since
    const auto& fonts = *editor::FontCatalog::shared();
    std::optional<editor::AttributedText> loaded;
    if (!fields_.html.empty()) loaded = editor::HTMLImport::attributedStringFromHTML(fields_.html, fonts, showsDark());
    if (!loaded && !fields_.plain.empty()) {
        loaded = editor::AttributedText::fromUTF8(fields_.plain, editor::defaultTextAttributes(fonts));
    }
    text_->loadText(loaded.value_or(editor::AttributedText()));
    lastLoadedBodyHTML_ = fields_.html;
    writer_.lastGoodHTML = fields_.html;
    stale_ = false;
}

const editor::BodyFields& RichTextEditor::body() {
    if (!stale_) return fields_;
    // Cleared before the signal below, so a handler that calls body() gets the fields instead of
    // starting another export.
    stale_ = false;
    const auto result = writer_.write(text_->text());
    fields_ = result.fields;
    lastLoadedBodyHTML_ = fields_.html;
    if (result.exportFailed) {
        log::error("editor", "The body could not be written as HTML; the last good HTML was kept.");
        exportFailed_.emit();
    }
    return fields_;
}

void RichTextEditor::writeBack() {
    isEditing_ = true;
    // Must be set before the signal, or a listener that reads body() would get the fields from
    // before the edit.
    stale_ = true;
    bodyChanged_.emit();
    if (onMentionsChanged) {
        onMentionsChanged([this] {
            const auto mentioned = text_->mentionedAddresses();
            return std::set<std::string>(mentioned.begin(), mentioned.end());
        });
    }
    isEditing_ = false;
}

void RichTextEditor::scheduleRefresh() {
    // Several selection changes before the idle turn share one refresh; returning false ends the
    // idle source, so a later change can schedule again.
    if (refresh_.connected()) return;
    refresh_ = Glib::signal_idle().connect([this] {
        controller_->refreshFormattingState();
        return false;
    });
}

void RichTextEditor::setDefaultFont(const editor::Font& font) {
    defaultFont_ = font;
    text_->baseFont = font;
    if (pasteAdoptsDefaultFont_) text_->pasteFont = font;
    if (controller_->defaultFont == font) return;
    fontChange_.disconnect();
    fontChange_ = Glib::signal_idle().connect([this] {
        // Compared again because the font may have been switched back meanwhile: after a change
        // from A to B and back to A, this finds A in place and leaves the typing font alone.
        if (!(controller_->defaultFont == defaultFont_)) {
            controller_->defaultFont = defaultFont_;
            controller_->resetTypingFont();
        }
        return false;
    });
}

void RichTextEditor::setPasteAdoptsDefaultFont(bool adopts) {
    pasteAdoptsDefaultFont_ = adopts;
    text_->pasteFont = adopts ? std::optional(defaultFont_) : std::nullopt;
}

void RichTextEditor::setLightAppearance(bool light) {
    if (light == light_) return;
    light_ = light;
    if (light) {
        add_css_class("nalvo-light");
    } else {
        remove_css_class("nalvo-light");
    }
    view_->setLightAppearance(light);
    appearanceChanged();
}

bool RichTextEditor::showsDark() const { return isDark() && !light_; }

void RichTextEditor::appearanceChanged() {
    view_->appearanceChanged();
    // Dark text of the HTML is read as the adaptive colour only on dark paper.
    const bool dark = showsDark();
    if (dark == lastLoadedDark_) return;
    lastLoadedDark_ = dark;
    reloadText();
}

void RichTextEditor::setEditable(bool editable) {
    text_->editable = editable;
    view_->set_editable(editable);
}

void RichTextEditor::focusAttempt(int attempt) {
    if (view_->get_root()) {
        view_->grab_focus();
        text_->setSelectedRange({0, 0});
        controller_->resetTypingFont();
        return;
    }
    // Attempts run from 0 to 8: at 7 another turn is still scheduled, at 8 a view without a window
    // is given up.
    if (attempt > 7) return;
    std::weak_ptr<int> alive = lifetime_;
    Glib::signal_idle().connect_once([this, alive, attempt] {
        if (!alive.expired()) focusAttempt(attempt + 1);
    });
}

}  // namespace nalvo::ui
