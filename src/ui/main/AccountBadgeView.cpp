/*
 * Makes a label styled as an account badge by CSS classes alone; the account form only unpacks its
 * name and colour for the other constructor.
 */
#include "ui/main/AccountBadgeView.h"

#include "labels/LabelDisplay.h"

namespace nalvo::ui {

AccountBadgeView::AccountBadgeView(const model::MailAccount& account, const std::string& fontClass)
    : AccountBadgeView(account.shortName(), account.colorName, fontClass) {}

AccountBadgeView::AccountBadgeView(const std::string& shortName, const std::string& colorName,
                                   const std::string& fontClass)
    : Gtk::Label(shortName) {
    add_css_class("nalvo-account-badge");
    // accountColor's result, not the raw name, completes the class name.
    add_css_class("nalvo-account-" + std::string(accountColor(colorName)));
    if (!fontClass.empty()) add_css_class(fontClass);
    set_ellipsize(Pango::EllipsizeMode::END);
    set_halign(Gtk::Align::START);
}

}  // namespace nalvo::ui
