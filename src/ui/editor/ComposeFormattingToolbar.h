#pragma once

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
    // `trailing` (may be null) is shown at the end of the row, after a separator.
    ComposeFormattingToolbar(std::shared_ptr<editor::RichTextEditorController> controller, Gtk::Widget* trailing = nullptr);
    ~ComposeFormattingToolbar() override;

    sigc::signal<void()>& signalShowLinkSheet() { return showLinkSheet_; }

private:
    Gtk::Button* formatButton(Gtk::Box& into, const char* name, const char* symbol, const char* help, const std::function<void()>& action);
    Gtk::MenuButton* colorButton(const char* name, const char* symbol, const char* help, const char* noneTitle,
                                 const std::vector<editor::NamedColor>& colors,
                                 std::function<void(const std::optional<editor::Color>&)> select);
    void refresh();

    std::shared_ptr<editor::RichTextEditorController> controller_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gio::SimpleAction> fontAction_;
    Glib::RefPtr<Gio::SimpleAction> sizeAction_;
    Glib::RefPtr<Gio::Menu> sizeMenu_;
    Gtk::Box* group_ = nullptr;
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
