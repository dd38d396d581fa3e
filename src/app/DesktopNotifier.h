#pragma once

#include "ui/common/ViewLifetime.h"
#include "viewrules/app/NewMailAnnouncer.h"
#include "state/MessageLinkPayloads.h"

#include <giomm/application.h>
#include <giomm/dbusconnection.h>
#include <gtkmm/mediafile.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nalvo::app {

// The desktop side of new-mail announcements: notifications through the
// application (a click activates "app.open-message" with the message's UUID), the
// launcher count through the LauncherEntry D-Bus signal, and the bundled sounds.
class DesktopNotifier : public MailNotifier {
public:
    static constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kLauncherEntryPath = "/com/orvendalim/Nalvo/LauncherEntry";
    static constexpr const char* kDesktopFileURI = "application://com.orvendalim.Nalvo.desktop";

    explicit DesktopNotifier(Gio::Application& application);
    ~DesktopNotifier() override;

    bool isAuthorized() override { return true; }
    void post(const MailNotification& notification) override;
    void setBadgeCount(std::size_t count) override;
    void playSound(const std::string& name) override;

    // Tests replace the sound player.
    std::function<void(const std::string& name)> soundPlayer;

    // The plain body shown under the title, escaped for servers that read markup.
    static std::string bodyText(const MailNotification& notification, bool serverReadsMarkup);

private:
    void askServerCapabilities();

    Gio::Application& application_;
    bool serverReadsMarkup_ = true;  // assume markup until the server says otherwise
    std::vector<Glib::RefPtr<Gtk::MediaFile>> playing_;
    ui::ViewLifetime lifetime_;
};

// Puts a message link on the clipboard as HTML and plain text.
void writeLinkToClipboard(const state::MessageLinkPayloads& payloads);

}  // namespace nalvo::app
