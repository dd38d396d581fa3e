#pragma once

#include "viewrules/compose/RecipientTokenModel.h"

#include <adwaita.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

namespace nalvo::ui {

// One recipient token: picture or initials, the name (the address as tooltip; beside
// it too when the name looks like an address) and a remove button that shows while the pointer is over the badge. Red when the
// address is not valid.
class RecipientBadgeView : public Gtk::Box {
public:
    // `avatar` (managed) is the person's picture; without one the badge draws initials.
    RecipientBadgeView(compose::RecipientAddress recipient, Gtk::Widget* avatar, std::function<void()> onRemove);

    const compose::RecipientAddress& recipient() const { return recipient_; }
    Gtk::Button& removeButton() { return remove_; }

private:
    compose::RecipientAddress recipient_;
    std::function<void()> onRemove_;
    Gtk::Label name_;
    Gtk::Label address_;
    Gtk::Button remove_;
};

// The name a badge shows: the display name, else the address.
std::string recipientDisplayText(const compose::RecipientAddress& recipient);

}  // namespace nalvo::ui
