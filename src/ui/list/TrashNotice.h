#pragma once

#include "model/MailAccount.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>
#include <vector>

namespace nalvo::list {

// The note atop a Trash mailbox that Gmail deletes mail after 30 days, with a way
// to open each account's Trash in the browser.
class TrashNotice : public Gtk::Box {
public:
    explicit TrashNotice(std::function<void(const std::string& url)> openURL);
    void setAccounts(const std::vector<model::MailAccount>& accounts);

private:
    void open(const std::string& email);
    std::function<void(const std::string&)> openURL_;
    Gtk::Label text_;
    Gtk::Widget* opener_ = nullptr;
    std::vector<std::string> shownEmails_;
    bool hasShown_ = false;
};

}  // namespace nalvo::list
