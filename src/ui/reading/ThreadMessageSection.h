#pragma once

#include "model/MailAttachment.h"
#include "model/MailMessage.h"
#include "model/MailMessageBody.h"
#include "state/AppState.h"
#include "ui/common/Layout.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/reading/BodyReveal.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include <adwaita.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::render {
class MessageBodyView;
class WebLayer;
}  // namespace nalvo::render

namespace nalvo::ui {

class SenderAvatarView;

// One expanded message of the open conversation: header (sender, date line, recipient
// lines), body, attachment names and a separator. Loads its own body when created; an
// HTML body gets one body view from the web layer, a plain body a label with links.
// Main thread only; its tasks end quietly when it is destroyed.
class MessageActionToolbar;

class ThreadMessageSection : public Gtk::Box {
public:
    ThreadMessageSection(state::AppState& state, render::WebLayer& web, model::MailMessage message,
                         bool isLast, std::function<void()> onCollapse);
    ~ThreadMessageSection() override;

    const model::MailMessage& message() const { return message_; }
    // New flags or labels of the same message: redraws the header, keeps the body.
    void setMessage(const model::MailMessage& message);
    void setIsLast(bool isLast);
    void setOnCollapse(std::function<void()> onCollapse);

    // For tests and the pane.
    bool isBodyRevealed() const { return reveal_.isBodyRevealed(); }
    bool isLoadingBody() const { return reveal_.isLoadingBody(); }
    bool hasBodyLoaded() const { return bodyLoaded_; }
    render::MessageBodyView* htmlBodyView() const { return htmlView_; }
    MessageActionToolbar* actionToolbar() const { return toolbar_; }
    const std::vector<std::string>& blockedTrackers() const { return blockedTrackers_; }
    const std::optional<std::string>& toRaw() const { return toRaw_; }
    const std::optional<std::string>& ccRaw() const { return ccRaw_; }

private:
    void buildHeader();
    void refreshHeader();
    void refreshDate();
    void refreshRecipients();
    void refreshTrackerBadge();
    void refreshBody();
    void applyBodyOpacity();
    void fadeChevron();
    Gtk::Widget* makeRecipientLine(const std::string& label, const std::string& raw);
    Gtk::Widget* makePlainText(const std::string& text, bool secondary);
    void attachAddressMenu(Gtk::Widget& widget, std::optional<std::string> name, std::string email);
    void startLoad();
    void applyBody(const model::MailMessageBody& body);
    void finishBodyLoad();
    void loadInvitation();
    bool hasHTML() const { return bodyHTML_ && !bodyHTML_->empty(); }
    void openLink(const std::string& url);
    void searchMessagesFrom(const std::string& address);

    state::AppState& state_;
    render::WebLayer& web_;
    model::MailMessage message_;
    bool isLast_;
    std::function<void()> onCollapse_;

    std::set<std::string> expandedRecipientLines_;
    std::optional<std::string> bodyText_;
    std::optional<std::string> bodyHTML_;
    std::optional<std::string> toRaw_;
    std::optional<std::string> ccRaw_;
    std::vector<model::MailAttachment> attachments_;
    bool showsPlainTextQuote_ = false;
    std::vector<std::string> blockedTrackers_;
    bool bodyLoaded_ = false;
    reading::BodyReveal reveal_;

    Layout header_;
    Gtk::Box& headerRow_;
    SenderAvatarView* avatar_ = nullptr;
    Gtk::Box& senderGroup_;
    Gtk::Label& senderName_;
    Gtk::Label& senderAddress_;
    Gtk::Box& toolbarSlot_;
    MessageActionToolbar* toolbar_ = nullptr;
    Gtk::Label& date_;
    Gtk::MenuButton& trackerBadge_;
    Gtk::Image& chevron_;
    Gtk::Box& recipients_;
    Gtk::Box invitationSlot_{Gtk::Orientation::VERTICAL};
    Gtk::Box bodyArea_{Gtk::Orientation::VERTICAL};
    Gtk::Box attachmentList_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Separator divider_;
    render::MessageBodyView* htmlView_ = nullptr;
    std::optional<bool> htmlViewFolds_;
    bool headerHovered_ = false;
    AdwAnimation* fade_ = nullptr;
    // The collapse chevron's fade as the pointer enters or leaves the header.
    AdwAnimation* chevronFade_ = nullptr;
    double opacity_ = 0.01;

    ViewLifetime lifetime_;
    TaskHandle bodyTask_;
    TaskHandle invitationTask_;
    bool invitationRequested_ = false;
};

}  // namespace nalvo::ui
