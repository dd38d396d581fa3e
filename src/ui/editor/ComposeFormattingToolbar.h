#pragma once

#include "ui/common/OverflowRow.h"
#include "viewrules/editor/RichTextEditorController.h"
#include "viewrules/editor/ToolbarRules.h"

#include <giomm/simpleactiongroup.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <sigc++/signal.h>

#include <memory>

namespace nalvo::ui {

// The strip of formatting controls above a body editor. It shows the controller's
// state and turns each click into one controller command; "Insert link" only tells
// the host.
class ComposeFormattingToolbar : public Gtk::Box {
public:
    explicit ComposeFormattingToolbar(std::shared_ptr<editor::RichTextEditorController> controller);
    ~ComposeFormattingToolbar() override;

    // A control of the host at the end of the row (after a separator before the first);
    // `overflowEntries` adds its rows to the overflow menu for when it does not fit. The
    // host inserts the action groups those rows use on the toolbar.
    void addTrailing(Gtk::Widget& control, std::function<void(const Glib::RefPtr<Gio::Menu>&)> overflowEntries);
    OverflowRow& row() { return *row_; }

    sigc::signal<void()>& signalShowLinkSheet() { return showLinkSheet_; }

private:
    using Entries = std::function<void(const Glib::RefPtr<Gio::Menu>&)>;
    Gtk::Button* formatButton(const char* name, const char* symbol, const char* help, const char* action,
                              const std::function<void()>& run);
    Gtk::MenuButton* colorButton(const char* name, const char* symbol, const char* help, const char* noneTitle,
                                 const std::vector<editor::NamedColor>& colors,
                                 std::function<void(const std::optional<editor::Color>&)> select);
    void addFormatting(Gtk::Widget& control, Entries entries);
    void addSeparator(bool formatting);
    void refresh();

    std::shared_ptr<editor::RichTextEditorController> controller_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gio::SimpleAction> fontAction_;
    Glib::RefPtr<Gio::SimpleAction> sizeAction_;
    Glib::RefPtr<Gio::SimpleAction> alignAction_;
    Glib::RefPtr<Gio::Menu> sizeMenu_;
    OverflowRow* row_ = nullptr;
    // Everything but the Markdown button and the host's controls: off in Markdown source.
    std::vector<Gtk::Widget*> formatting_;
    bool hasTrailing_ = false;
    Gtk::Button* bold_ = nullptr;
    Gtk::Button* italic_ = nullptr;
    Gtk::Button* underline_ = nullptr;
    Gtk::Button* strikethrough_ = nullptr;
    Gtk::Button* alignButtons_[4] = {};
    Gtk::Button* markdown_ = nullptr;
    Gtk::Label* fontLabel_ = nullptr;
    Gtk::Label* sizeLabel_ = nullptr;
    std::vector<double> shownSizes_;
    sigc::connection stateChanged_;
    sigc::signal<void()> showLinkSheet_;
};

}  // namespace nalvo::ui
