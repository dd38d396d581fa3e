/*
 * Builds the row of compose formatting controls and keeps it in step with the controller's
 * formatting state. Buttons and colour swatches call the controller directly, while menu rows
 * reach it through actions in the "fmt" group. When the controller signals a state change,
 * refresh() copies its state into button highlights, labels, action states and the size menu.
 * Controls go into an overflow row together with a callback that writes the menu rows standing for
 * them. The constructor has to create the actions and controls before its first refresh(), which
 * dereferences them.
 */
#include "ui/editor/ComposeFormattingToolbar.h"

#include "editor/ComposeFonts.h"
#include "ui/common/Tooltip.h"
#include "ui/editor/EditorFonts.h"
#include "viewrules/common/SymbolIcons.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>

namespace nalvo::ui {

using editor::TextAlignment;

namespace {

// Centred vertically so the line keeps its 16 pixel height instead of stretching to the height of
// the row.
Gtk::Separator* rowSeparator() {
    auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
    separator->set_size_request(-1, 16);
    separator->set_valign(Gtk::Align::CENTER);
    return separator;
}

// A symbol without an icon name gives a blank image, still sized to 16 pixels so the button around
// it keeps its shape.
Gtk::Image* symbolImage(const char* symbol) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    const std::string icon = symbolicIconName(symbol);
    if (!icon.empty()) image->set_from_icon_name(icon);
    image->set_pixel_size(16);
    return image;
}

// Gives icon-only buttons a name for screen readers. The C function takes property and value
// pairs, and the -1 ends that list.
void accessibleLabel(Gtk::Widget& widget, const std::string& text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void setActive(Gtk::Widget& button, bool active) {
    if (active) {
        button.add_css_class("accent");
    } else {
        button.remove_css_class("accent");
    }
}

// The font menu: "System", then the installed compose families.
Glib::RefPtr<Gio::Menu> fontMenu() {
    auto menu = Gio::Menu::create();
    auto system = Gio::MenuItem::create("System", "");
    system->set_action_and_target("fmt.font", Glib::Variant<Glib::ustring>::create(""));
    menu->append_item(system);
    auto families = Gio::Menu::create();
    for (const auto& family : editor::composeFontFamilies()) {
        // Menu labels read "_" as a mnemonic mark.
        std::string label;
        // Doubles each underscore, so a family "A_B" gets the label "A__B" and shows as "A_B".
        for (char ch : family) label += ch == '_' ? std::string("__") : std::string(1, ch);
        auto item = Gio::MenuItem::create(label, "");
        // The target carries the raw family name, not the escaped label: it is handed to
        // setFontFamily() and compared with the action's state to mark the current row.
        item->set_action_and_target("fmt.font", Glib::Variant<Glib::ustring>::create(family));
        families->append_item(item);
    }
    menu->append_section(families);
    return menu;
}

}  // namespace

ComposeFormattingToolbar::ComposeFormattingToolbar(std::shared_ptr<editor::RichTextEditorController> controller)
    : Gtk::Box(Gtk::Orientation::VERTICAL), controller_(std::move(controller)) {
    ensureEditorFontCatalog();
    set_name("formatting-toolbar");
    add_css_class("nalvo-formatting-toolbar");
    row_ = Gtk::make_managed<OverflowRow>(4);
    row_->set_margin_start(16);
    row_->set_margin_end(16);
    row_->set_margin_top(4);
    row_->set_margin_bottom(4);
    append(*row_);
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

    // The lambdas below capture this plain pointer; controller_ holds a share of the controller
    // for as long as the toolbar lives.
    auto* c = controller_.get();
    actions_ = Gio::SimpleActionGroup::create();
    insert_action_group("fmt", actions_);
    // Choosing a row only tells the controller. The action's own state, which places the radio
    // mark, is written by refresh(), so the mark shows what the controller holds rather than what
    // was clicked. An empty family is passed on as no family.
    fontAction_ = actions_->add_action_radio_string("font", [this](const Glib::ustring& family) {
        controller_->setFontFamily(family.empty() ? std::nullopt : std::optional(family.raw()));
    }, "");
    // The target is text that std::stod must be able to read, since it throws on anything that
    // does not start with a number. The size menu fills it from formattedFontSize().
    sizeAction_ = actions_->add_action_radio_string("size", [this](const Glib::ustring& size) {
        controller_->setFontSize(std::stod(size.raw()));
    }, "");
    // The overflow menu's rows: the same commands as the controls they stand for.
    actions_->add_action_bool("bold", [c] { c->toggleFontTrait(editor::FontTraits::bold); });
    // The on/off actions work the same way: the handler toggles the controller, and the check mark
    // moves only when refresh() sets the state.
    actions_->add_action_bool("italic", [c] { c->toggleFontTrait(editor::FontTraits::italic); });
    actions_->add_action_bool("underline", [c] { c->toggleUnderline(); });
    actions_->add_action_bool("strikethrough", [c] { c->toggleStrikethrough(); });
    // Registers an action whose parameter is a colour name, looked up in the list on activation; a
    // name that matches no choice selects no colour. The handler keeps the list by reference, so
    // the list passed in must outlive the action.
    const auto colorAction = [this](const char* name, const std::vector<editor::NamedColor>& colors,
                                    std::function<void(const std::optional<editor::Color>&)> select) {
        actions_->add_action_with_parameter(name, Glib::Variant<Glib::ustring>::variant_type(),
                                            [&colors, select](const Glib::VariantBase& value) {
                                                const auto chosen = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
                                                const auto found = std::ranges::find_if(colors, [&](const auto& choice) { return choice.name == chosen.raw(); });
                                                select(found == colors.end() ? std::nullopt : std::optional(found->color));
                                            });
    };
    colorAction("text-color", editor::textColorChoices(), [c](const auto& color) { c->setTextColor(color); });
    colorAction("highlight", editor::highlightColorChoices(), [c](const auto& color) { c->setHighlightColor(color); });
    // Values other than the three named ones, "left" included, become natural alignment. refresh()
    // maps natural and left both back to "left", so the round trip marks the same row.
    alignAction_ = actions_->add_action_radio_string("align", [c](const Glib::ustring& value) {
        c->setAlignment(value == "center"    ? TextAlignment::center
                        : value == "right"   ? TextAlignment::right
                        : value == "justify" ? TextAlignment::justified
                                             : TextAlignment::natural);
    }, "left");
    actions_->add_action("bullets", [c] { c->toggleList(std::string(editor::TextList::discFormat)); });
    actions_->add_action("numbers", [c] { c->toggleList(std::string(editor::decimalListMarkerFormat)); });
    // The link command changes nothing in the controller; it emits a signal and leaves showing the
    // sheet to whoever is connected.
    actions_->add_action("link", [this] { showLinkSheet_.emit(); });
    actions_->add_action("code", [c] { c->toggleCodeBlock(); });
    actions_->add_action("markdown", [c] { c->toggleMarkdownSource(); });

    bold_ = formatButton("format-bold", "bold", "Bold", "fmt.bold", [c] { c->toggleFontTrait(editor::FontTraits::bold); });
    italic_ = formatButton("format-italic", "italic", "Italic", "fmt.italic",
                           [c] { c->toggleFontTrait(editor::FontTraits::italic); });
    underline_ = formatButton("format-underline", "underline", "Underline", "fmt.underline", [c] { c->toggleUnderline(); });
    strikethrough_ = formatButton("format-strikethrough", "strikethrough", "Strikethrough", "fmt.strikethrough",
                                  [c] { c->toggleStrikethrough(); });
    addSeparator(true);

    auto* font = Gtk::make_managed<Gtk::MenuButton>();
    font->set_name("format-font");
    font->set_has_frame(false);
    font->set_valign(Gtk::Align::CENTER);
    setTooltip(*font, "Font");
    fontLabel_ = Gtk::make_managed<Gtk::Label>("System");
    // The minimum width keeps the button from shrinking on short family names, and the ellipsis
    // lets long ones be cut.
    fontLabel_->set_size_request(110, -1);
    fontLabel_->set_xalign(0);
    fontLabel_->set_ellipsize(Pango::EllipsizeMode::END);
    font->set_child(*fontLabel_);
    // Built when first opened: one row per installed family is too much for every
    // compose window that never opens it.
    font->set_create_popup_func([font] {
        // The function runs each time the menu is about to open, so the check keeps the model
        // built the first time.
        if (!font->get_menu_model()) font->set_menu_model(fontMenu());
    });
    addFormatting(*font, [](const auto& menu) { menu->append_submenu("Font", fontMenu()); });

    auto* size = Gtk::make_managed<Gtk::MenuButton>();
    size->set_name("format-size");
    size->set_has_frame(false);
    size->set_valign(Gtk::Align::CENTER);
    setTooltip(*size, "Font size");
    sizeLabel_ = Gtk::make_managed<Gtk::Label>();
    sizeLabel_->set_size_request(24, -1);
    sizeLabel_->set_xalign(1);
    sizeLabel_->add_css_class("numeric");
    size->set_child(*sizeLabel_);
    // One menu model serves both the drop-down and the overflow submenu. refresh() edits it in
    // place, so the two show the same sizes.
    sizeMenu_ = Gio::Menu::create();
    size->set_menu_model(sizeMenu_);
    addFormatting(*size, [this](const auto& menu) { menu->append_submenu("Font Size", sizeMenu_); });

    // Returns the overflow callback for a colour control: a submenu with a row for no colour, then
    // one row per choice whose target is the name that colorAction looks up. Titles and action
    // names are kept as pointers and the colours by reference, so what is passed must outlive the
    // callback, as string literals do.
    const auto colorEntries = [](const char* title, const char* action, const char* noneTitle,
                                 const std::vector<editor::NamedColor>& colors) {
        return [=, &colors](const Glib::RefPtr<Gio::Menu>& menu) {
            auto choices = Gio::Menu::create();
            auto none = Gio::MenuItem::create(noneTitle, "");
            none->set_action_and_target(action, Glib::Variant<Glib::ustring>::create(""));
            choices->append_item(none);
            for (const auto& choice : colors) {
                auto item = Gio::MenuItem::create(choice.name, "");
                item->set_action_and_target(action, Glib::Variant<Glib::ustring>::create(choice.name));
                choices->append_item(item);
            }
            menu->append_submenu(title, choices);
        };
    };
    // colorButton() only builds the control; addFormatting() is what places it in the row.
    addFormatting(*colorButton("format-text-color", "paintbrush.pointed", "Text colour", "Default",
                               editor::textColorChoices(), [c](const auto& color) { c->setTextColor(color); }),
                  colorEntries("Text Colour", "fmt.text-color", "Default", editor::textColorChoices()));
    addFormatting(*colorButton("format-highlight", "highlighter", "Highlight", "None", editor::highlightColorChoices(),
                               [c](const auto& color) { c->setHighlightColor(color); }),
                  colorEntries("Highlight", "fmt.highlight", "None", editor::highlightColorChoices()));
    addSeparator(true);
    // The text after "::" is the action's string target, so the overflow row activates "align"
    // with the value "left".
    alignButtons_[0] = formatButton("format-align-left", "text.alignleft", "Align left", "fmt.align::left",
                                    [c] { c->setAlignment(TextAlignment::natural); });
    alignButtons_[1] = formatButton("format-align-center", "text.aligncenter", "Align center", "fmt.align::center",
                                    [c] { c->setAlignment(TextAlignment::center); });
    alignButtons_[2] = formatButton("format-align-right", "text.alignright", "Align right", "fmt.align::right",
                                    [c] { c->setAlignment(TextAlignment::right); });
    alignButtons_[3] = formatButton("format-align-justify", "text.justify", "Justify", "fmt.align::justify",
                                    [c] { c->setAlignment(TextAlignment::justified); });
    addSeparator(true);
    // The returned buttons are dropped from here to the link and code buttons because refresh()
    // has no highlight to set on them. They are still greyed out through formatting_.
    formatButton("format-bullets", "list.bullet", "Bulleted list", "fmt.bullets",
                 [c] { c->toggleList(std::string(editor::TextList::discFormat)); });
    formatButton("format-numbers", "list.number", "Numbered list", "fmt.numbers",
                 [c] { c->toggleList(std::string(editor::decimalListMarkerFormat)); });
    addSeparator(true);
    formatButton("format-link", "link", "Insert link", "fmt.link", [this] { showLinkSheet_.emit(); });
    formatButton("format-code", "chevron.left.forwardslash.chevron.right", "Code", "fmt.code", [c] { c->toggleCodeBlock(); });

    // Left out of formatting_, like the Markdown button after it, so it is not greyed out while
    // the source is shown.
    addSeparator(false);
    // Without an action name formatButton() does not place the button, so it is appended by hand.
    // That keeps it out of formatting_, leaving a way back from source mode, and lets its menu
    // label be picked from the state when the callback runs.
    markdown_ = formatButton("format-markdown", "m.square", "Show Markdown", nullptr, [c] { c->toggleMarkdownSource(); });
    row_->append(*markdown_, [this](const auto& menu) {
        menu->append(controller_->state().isMarkdownSource ? "Show formatted text" : "Show Markdown", "fmt.markdown");
    });

    // Connected last, when the members refresh() uses exist. The direct call after it fills the
    // size menu and labels, which would otherwise stay blank until the first change.
    stateChanged_ = controller_->signalStateChanged().connect([this] { refresh(); });
    refresh();
}

// The controller is shared and may outlive the toolbar; without the disconnect its signal would
// call refresh() on a destroyed object.
ComposeFormattingToolbar::~ComposeFormattingToolbar() { stateChanged_.disconnect(); }

// Use this for controls that make no sense on Markdown source: besides placing the control, it
// records it in formatting_, which refresh() walks to enable or disable. The pointers there do not
// own the widgets.
void ComposeFormattingToolbar::addFormatting(Gtk::Widget& control, Entries entries) {
    formatting_.push_back(&control);
    row_->append(control, std::move(entries));
}

// Pass true for a separator between formatting controls, so it dims with them. It has no menu
// rows, hence the null callback.
void ComposeFormattingToolbar::addSeparator(bool formatting) {
    auto* separator = rowSeparator();
    if (formatting) formatting_.push_back(separator);
    row_->append(*separator, nullptr);
}

// Adds a control after the formatting ones. The first call puts a separator in front, later calls
// do not. These controls stay out of formatting_, so refresh() leaves their sensitivity alone.
void ComposeFormattingToolbar::addTrailing(Gtk::Widget& control, Entries overflowEntries) {
    if (!hasTrailing_) addSeparator(false);
    hasTrailing_ = true;
    control.set_valign(Gtk::Align::CENTER);
    row_->append(control, std::move(overflowEntries));
}

// Makes an icon button whose help text doubles as tooltip, screen reader label and overflow label.
// With an action the button is already in the row on return; with null the caller must append it.
Gtk::Button* ComposeFormattingToolbar::formatButton(const char* name, const char* symbol, const char* help,
                                                    const char* action, const std::function<void()>& run) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(name);
    button->set_has_frame(false);
    button->set_child(*symbolImage(symbol));
    button->set_size_request(24, 24);
    button->set_valign(Gtk::Align::CENTER);
    setTooltip(*button, help);
    accessibleLabel(*button, help);
    // A click leaves the keyboard focus where it was, so typing can go on in the text.
    button->set_focus_on_click(false);
    button->signal_clicked().connect(run);
    if (action) {
        // Copied into strings because the callback is kept after this call returns.
        const std::string label = help, detailed = action;
        addFormatting(*button, [label, detailed](const auto& menu) { menu->append(label, detailed); });
    }
    return button;
}

// Makes a button that opens a popover with a "none" pill and one round swatch per colour. A choice
// closes the popover and then calls select, with nullopt for the pill. The caller must place the
// returned button in the row.
Gtk::MenuButton* ComposeFormattingToolbar::colorButton(const char* name, const char* symbol, const char* help,
                                                       const char* noneTitle, const std::vector<editor::NamedColor>& colors,
                                                       std::function<void(const std::optional<editor::Color>&)> select) {
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_name(name);
    button->set_has_frame(false);
    button->set_always_show_arrow(false);
    button->set_child(*symbolImage(symbol));
    setTooltip(*button, help);
    accessibleLabel(*button, help);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_position(Gtk::PositionType::BOTTOM);
    auto* swatches = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    swatches->set_margin_start(10);
    swatches->set_margin_end(10);
    swatches->set_margin_top(10);
    swatches->set_margin_bottom(10);
    auto* none = Gtk::make_managed<Gtk::Button>(noneTitle);
    none->set_name(std::string(name) + "-none");
    none->add_css_class("pill");
    none->signal_clicked().connect([popover, select] {
        popover->popdown();
        select(std::nullopt);
    });
    swatches->append(*none);
    for (const auto& choice : colors) {
        auto* swatch = Gtk::make_managed<Gtk::Button>();
        swatch->set_name(std::string(name) + "-" + choice.name);
        swatch->set_has_frame(false);
        setTooltip(*swatch, choice.name);
        accessibleLabel(*swatch, choice.name);
        auto* circle = Gtk::make_managed<Gtk::DrawingArea>();
        circle->set_content_width(18);
        circle->set_content_height(18);
        // Copied so that the draw and click handlers do not refer back to the list.
        const editor::Color color = choice.color;
        circle->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
            const double radius = std::min(width, height) / 2.0;
            // Half a pixel is taken off for the outline: in an 18 by 18 area the radius is 8.5,
            // and the 1 pixel stroke centred on it ends at 9, just inside the edge.
            cr->arc(width / 2.0, height / 2.0, radius - 0.5, 0, 2 * M_PI);
            cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
            // Keeps the circle's path for the stroke below; a plain fill would clear it. The
            // translucent grey ring keeps colours close to the background visible.
            cr->fill_preserve();
            cr->set_source_rgba(0.5, 0.5, 0.5, 0.4);
            cr->set_line_width(1);
            cr->stroke();
        });
        swatch->set_child(*circle);
        swatch->signal_clicked().connect([popover, select, color] {
            popover->popdown();
            select(color);
        });
        swatches->append(*swatch);
    }
    popover->set_child(*swatches);
    button->set_popover(*popover);
    return button;
}

// Copies the controller's state into the widgets and actions. Setting an action's state does not
// activate it, so nothing here feeds back into the controller.
void ComposeFormattingToolbar::refresh() {
    const editor::FormattingState& state = controller_->state();
    setActive(*bold_, state.isBold);
    setActive(*italic_, state.isItalic);
    setActive(*underline_, state.isUnderline);
    setActive(*strikethrough_, state.isStrikethrough);
    setActive(*alignButtons_[0], state.alignment == TextAlignment::natural || state.alignment == TextAlignment::left);
    setActive(*alignButtons_[1], state.alignment == TextAlignment::center);
    setActive(*alignButtons_[2], state.alignment == TextAlignment::right);
    setActive(*alignButtons_[3], state.alignment == TextAlignment::justified);
    setActive(*markdown_, state.isMarkdownSource);
    setTooltip(*markdown_, state.isMarkdownSource ? "Show formatted text" : "Show Markdown");
    accessibleLabel(*markdown_, state.isMarkdownSource ? "Show formatted text" : "Show Markdown");
    // Formatting does not apply to Markdown source. The widgets are disabled here and the actions
    // in the loop below, because overflow rows run the actions without going through the buttons.
    for (auto* control : formatting_) control->set_sensitive(!state.isMarkdownSource);
    for (const char* name : {"font", "size", "bold", "italic", "underline", "strikethrough", "text-color", "highlight",
                             "align", "bullets", "numbers", "link", "code"}) {
        // Each name listed must be registered in the constructor, as the looked-up action is used
        // at once. "markdown" is left out on purpose, so the overflow menu can still switch back.
        std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name))->set_enabled(!state.isMarkdownSource);
    }
    const std::pair<const char*, bool> checks[] = {{"bold", state.isBold},
                                                   {"italic", state.isItalic},
                                                   {"underline", state.isUnderline},
                                                   {"strikethrough", state.isStrikethrough}};
    for (const auto& [name, on] : checks) {
        std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name))->set_state(Glib::Variant<bool>::create(on));
    }
    // The reverse of the mapping in the "align" handler; the strings must match the targets used
    // by the buttons' overflow rows.
    alignAction_->set_state(Glib::Variant<Glib::ustring>::create(state.alignment == TextAlignment::center      ? "center"
                                                                 : state.alignment == TextAlignment::right     ? "right"
                                                                 : state.alignment == TextAlignment::justified ? "justify"
                                                                                                               : "left"));
    fontLabel_->set_text(state.fontFamily.value_or("System"));
    fontAction_->set_state(Glib::Variant<Glib::ustring>::create(state.fontFamily.value_or("")));
    const std::string sizeText = editor::formattedFontSize(state.fontSize);
    sizeLabel_->set_text(sizeText);
    // The choices depend on the current size, so they can change as the caret moves. The menu is
    // rebuilt only when the list differs from the one last shown.
    const auto sizes = editor::fontSizeChoices(state.fontSize);
    if (sizes != shownSizes_) {
        shownSizes_ = sizes;
        sizeMenu_->remove_all();
        for (double value : sizes) {
            auto item = Gio::MenuItem::create(editor::formattedFontSize(value), "");
            // The target uses the same formatter as the state set below. The radio mark compares
            // strings, so "12" against "12.0" would leave no row marked.
            item->set_action_and_target("fmt.size", Glib::Variant<Glib::ustring>::create(editor::formattedFontSize(value)));
            sizeMenu_->append_item(item);
        }
    }
    sizeAction_->set_state(Glib::Variant<Glib::ustring>::create(sizeText));
}

}  // namespace nalvo::ui
