#include "ui/common/ConfirmationSheet.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <memory>

namespace nalvo::ui {

Gtk::Window* presentConfirmationSheet(Gtk::Window& parent, ConfirmationSheetOptions options) {
    auto* sheet = new Gtk::Window();
    sheet->set_name("confirmation-sheet");
    sheet->set_transient_for(parent);
    sheet->set_modal(true);
    sheet->set_title(options.title);
    auto shared = std::make_shared<ConfirmationSheetOptions>(std::move(options));
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_margin(20);
    auto* title = Gtk::make_managed<Gtk::Label>(shared->title);
    title->set_name("confirmation-title");
    title->add_css_class("title-4");
    auto* message = Gtk::make_managed<Gtk::Label>(shared->message);
    message->set_name("confirmation-message");
    message->set_wrap(true);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    const auto add = [&](const std::string& text, const char* name, bool destructive, std::function<void()> action) {
        auto* button = Gtk::make_managed<Gtk::Button>(text);
        button->set_name(name);
        if (destructive) button->add_css_class("destructive-action");
        button->signal_clicked().connect([sheet, shared, action] {
            if (shared->clearPresented) shared->clearPresented();
            sheet->close();
            if (action) action();
        });
        buttons->append(*button);
    };
    add(shared->cancelTitle, "confirmation-cancel", false, shared->onCancel);
    if (shared->secondaryTitle)
        add(*shared->secondaryTitle, "confirmation-secondary", shared->secondaryIsDestructive, shared->onSecondary);
    add(shared->confirmTitle, "confirmation-confirm", shared->confirmIsDestructive, shared->onConfirm);
    box->append(*title);
    box->append(*message);
    box->append(*buttons);
    sheet->set_child(*box);
    sheet->signal_close_request().connect(
        [sheet, shared] {
            if (shared->clearPresented) shared->clearPresented();
            Glib::signal_idle().connect_once([sheet] { delete sheet; });
            return false;
        },
        false);
    sheet->present();
    return sheet;
}

}  // namespace nalvo::ui
