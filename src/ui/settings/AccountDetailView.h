#pragma once

#include "base/TaskHandle.h"
#include "base/UUID.h"
#include "gmail/SignInClient.h"
#include "model/MailAccount.h"
#include "ui/editor/RichTextPreview.h"
#include "viewrules/settings/AccountRules.h"

#include <adwaita.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>

#include <memory>
#include <string>
#include <vector>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

class AccountColorPicker;
class FormLabelTextField;
class FormLabelToggleRow;
class FormOutlinedTextEditor;
class FormOutlinedTextField;
class DescribedToggleRow;

// Everything that can be set for one account. No Save button: each change goes
// through the state object at once. Text and choice fields are edited in copies so
// typing is not disturbed by the round trip through the store; the copies are
// saved once more when the pane goes off screen.
class AccountDetailView : public Gtk::ScrolledWindow {
public:
    AccountDetailView(state::AppState& state, model::MailAccount account, gmail::BrowserOpener browser);
    ~AccountDetailView() override;

    const UUID& accountID() const { return account_.id; }
    // The stored account changed while shown (the pane hands the new record).
    void accountChanged(const model::MailAccount& current);

    const settings::AccountFieldCopies& copies() const { return copies_; }
    double composeFontSize() const { return composeFontSize_; }
    const std::string& composeFontFamily() const { return composeFontFamily_; }
    // The size field's text committed as the user would (Enter or leaving it).
    void commitSizeText(const std::string& text);
    void pickFontFamily(const std::string& family);

protected:
    void on_unmap() override;

private:
    Gtk::Widget& buildAccountCard();
    Gtk::Widget& buildSendAsCard();
    Gtk::Widget& buildFontCard();
    Gtk::Widget& buildSignatureCard();
    Gtk::Widget& buildGmailRow(bool forName);
    void loadFromAccount();
    // Puts the editable copies into their fields without saving them.
    void showCopies();
    void saveAccountFields();
    void saveComposeFont();
    void setComposeFontSize(double size);
    void refreshFromLive();
    void refreshPicture();
    void refreshFetching();
    void refreshReconnecting();
    void refreshSample();
    void fetchFromGmail();
    void reconnect();
    void choosePicture();
    void confirmRemoval();
    model::MailAccount live() const;

    state::AppState& state_;
    model::MailAccount account_;
    gmail::BrowserOpener browser_;
    settings::AccountFieldCopies copies_;
    std::string composeFontFamily_;
    double composeFontSize_ = 13;
    double systemFontSize_ = 13;
    bool isFetchingFromGmail_ = false;
    bool isReconnecting_ = false;
    bool showsRemoveConfirmation_ = false;
    bool updatingWidgets_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TaskHandle pictureTask_;

    Gtk::Box column_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label title_;
    Gtk::Box badgeHolder_;
    FormLabelTextField* nameField_ = nullptr;
    Gtk::Button* removePicture_ = nullptr;
    AccountColorPicker* colorPicker_ = nullptr;
    FormLabelToggleRow* unifiedInbox_ = nullptr;
    Gtk::Label gmailName_;
    Gtk::Label gmailNameNote_;
    FormOutlinedTextField* sendingName_ = nullptr;
    Glib::RefPtr<Gtk::StringList> fontNames_;
    std::vector<std::string> fontValues_;
    Gtk::DropDown* fontPicker_ = nullptr;
    Gtk::SpinButton* sizeField_ = nullptr;
    Gtk::Label sample_;
    DescribedToggleRow* signatureOnReplies_ = nullptr;
    RichTextPreview gmailSignature_;
    Gtk::Label noGmailSignature_;
    Gtk::Box localSignatureGroup_{Gtk::Orientation::VERTICAL, 8};
    FormOutlinedTextEditor* localSignature_ = nullptr;
    struct GmailRow {
        Gtk::Label* updated = nullptr;
        Gtk::Button* remove = nullptr;
        Gtk::Button* fetch = nullptr;
        Gtk::Spinner* spinner = nullptr;
    };
    GmailRow nameRow_, signatureRow_;
    Gtk::Box syncedLine_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Label syncedTime_;
    Gtk::Box warning_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Button reconnect_;
    Gtk::Spinner reconnectSpinner_;
    Gtk::Button remove_;
};

}  // namespace nalvo::ui
