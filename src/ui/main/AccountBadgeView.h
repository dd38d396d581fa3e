#pragma once

#include "model/MailAccount.h"

#include <gtkmm/label.h>

#include <string>

namespace nalvo::ui {

// An account's short name in its colour on a capsule of that colour.
class AccountBadgeView : public Gtk::Label {
public:
    // `fontClass`: the caller's text style ("heading", "caption-heading", ...).
    AccountBadgeView(const model::MailAccount& account, const std::string& fontClass);
    AccountBadgeView(const std::string& shortName, const std::string& colorName, const std::string& fontClass);
};

}  // namespace nalvo::ui
