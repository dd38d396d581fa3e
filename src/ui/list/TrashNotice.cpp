/*
 * Builds a small vertical box with a fixed notice and, below it, at most one control for opening
 * Trash on the web. setAccounts picks that control by the number of accounts: none, a plain link
 * button, or a menu button with one entry per address. A click in either form goes through open,
 * which turns the address into a URL and hands it to the callback given at construction.
 */
#include "ui/list/TrashNotice.h"

#include "viewrules/list/ListTexts.h"

#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

namespace nalvo::list {

TrashNotice::TrashNotice(std::function<void(const std::string&)> openURL)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), openURL_(std::move(openURL)) {
    set_name("trash-notice");
    add_css_class("nalvo-trash-notice");
    text_.set_text("Gmail permanently deletes messages that have been in Trash for 30 days.");
    text_.set_wrap(true);
    text_.set_xalign(0);
    text_.add_css_class("nalvo-callout");
    text_.add_css_class("dim-label");
    append(text_);
}

void TrashNotice::setAccounts(const std::vector<model::MailAccount>& accounts) {
    std::vector<std::string> emails;
    for (const auto& account : accounts) emails.push_back(account.email);
    // Same addresses in the same order keep the current control, so an open popover is not torn
    // down; a mere reordering rebuilds it.
    if (hasShown_ && emails == shownEmails_) return;
    hasShown_ = true;
    shownEmails_ = emails;
    // The old control leaves the box before a new one is made. With no accounts, opener_ stays
    // null and only the text remains.
    if (opener_) {
        remove(*opener_);
        opener_ = nullptr;
    }
    if (emails.size() == 1) {
        auto* button = Gtk::make_managed<Gtk::Button>("Open Trash in Gmail");
        button->set_name("trash-open");
        button->add_css_class("link");
        button->set_halign(Gtk::Align::START);
        // The address is captured by value because emails ends with this call.
        button->signal_clicked().connect([this, email = emails.front()] { open(email); });
        opener_ = button;
    } else if (emails.size() > 1) {
        auto* menu = Gtk::make_managed<Gtk::MenuButton>();
        menu->set_name("trash-open-menu");
        menu->set_label("Open Trash in Gmail");
        menu->add_css_class("flat");
        menu->set_halign(Gtk::Align::START);
        auto* popover = Gtk::make_managed<Gtk::Popover>();
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        for (const auto& email : emails) {
            auto* item = Gtk::make_managed<Gtk::Button>(email);
            item->add_css_class("flat");
            if (auto* label = dynamic_cast<Gtk::Label*>(item->get_child())) label->set_xalign(0);
            item->signal_clicked().connect([this, popover, email] {
                popover->popdown();
                open(email);
            });
            list->append(*item);
        }
        popover->set_child(*list);
        menu->set_popover(*popover);
        opener_ = menu;
    }
    if (opener_) append(*opener_);
}

void TrashNotice::open(const std::string& email) {
    if (const auto url = trashWebURL(email); url && openURL_) openURL_(*url);
}

}  // namespace nalvo::list
