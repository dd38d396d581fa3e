/*
 * Maps each settings section to a factory for its pane and supplies the standard services that
 * panes receive through their context. A lookup in the table runs the section's factory, which
 * builds a new managed widget from the context passed in. The standard functions fill the
 * context's defaults: file choosers, connection addresses, the browser opener, release notes and
 * the version. Callers can replace these fields before any pane is built.
 */
#include "ui/settings/SettingsPaneRegistry.h"

#include "people/SenderAvatarService.h"
#include "ui/common/FileDialogs.h"
#include "ui/settings/AccountsSettingsView.h"
#include "ui/settings/AppearanceSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/NotificationsSettingsPane.h"
#include "ui/settings/PrivacySettingsPane.h"
#include "ui/settings/ProfilesSettingsView.h"
#include "ui/settings/TemplatesPane.h"
#include "ui/settings/UpdatesSettingsPane.h"
#include "viewrules/app/AppConfig.h"
#include "viewrules/app/BuildInfo.h"

#include <giomm/resource.h>
#include <gio/gio.h>

#include <map>

namespace nalvo::ui {

using state::SettingsSection;

namespace {

// One line per pane.
const std::map<SettingsSection, SettingsPaneFactory>& paneTable() {
    // Built on the first call and kept for the rest of the run. The templates entry has its own
    // lambda because TemplatesPane is constructed from the state object, not from the context as
    // settingsPane requires.
    static const std::map<SettingsSection, SettingsPaneFactory> table = {
        {SettingsSection::accounts, settingsPane<AccountsSettingsView>()},
        {SettingsSection::profiles, settingsPane<ProfilesSettingsView>()},
        {SettingsSection::general, settingsPane<GeneralSettingsPane>()},
        {SettingsSection::appearance, settingsPane<AppearanceSettingsPane>()},
        {SettingsSection::notifications, settingsPane<NotificationsSettingsPane>()},
        {SettingsSection::shortcuts, settingsPane<ShortcutsSettingsPane>()},
        {SettingsSection::templates, [](SettingsPaneContext& c) -> Gtk::Widget* { return Gtk::make_managed<TemplatesPane>(c.state); }},
        {SettingsSection::privacy, settingsPane<PrivacySettingsPane>()},
        {SettingsSection::updates, settingsPane<UpdatesSettingsPane>()},
    };
    return table;
}

}  // namespace

// Each call builds another pane; nothing is cached here. The widget is managed, so the container
// it is added to takes charge of it. A section without an entry gives null, which the caller has
// to handle.
Gtk::Widget* SettingsPaneRegistry::make(SettingsSection section, SettingsPaneContext& context) {
    const auto found = paneTable().find(section);
    return found == paneTable().end() ? nullptr : found->second(context);
}

bool SettingsPaneRegistry::has(SettingsSection section) { return paneTable().contains(section); }

SettingsFileChoosers SettingsFileChoosers::standard() {
    SettingsFileChoosers files;
    files.chooseExportFile = [](Gtk::Window* parent, std::string suggestedName) {
        return chooseSaveFile(parent, "Export Settings", std::move(suggestedName), "application/json");
    };
    files.chooseImportFile = [](Gtk::Window* parent) { return chooseOpenFile(parent, "Import Settings", "application/json"); };
    files.chooseFolder = [](Gtk::Window* parent, std::filesystem::path startFolder) {
        // The ui:: prefix is needed: inside this struct the plain name would find the chooseFolder
        // member, not the free function.
        return ui::chooseFolder(parent, "Choose a Folder", std::move(startFolder), "Choose");
    };
    return files;
}

ConnectionAddresses SettingsPaneContext::standardConnectionAddresses() {
    // The same configuration the program's clients are built from.
    const auto config = app::AppConfig::standard();
    const auto oauth = config.oauthSettings();
    ConnectionAddresses addresses;
    addresses.gmailBaseURL = config.gmailBaseURL();
    addresses.authorizationURL = oauth.authorizationURL;
    addresses.tokenURL = oauth.tokenURL();
    addresses.userInfoURL = oauth.userInfoURL();
    addresses.updateFeedURL = app::kUpdateFeedURL;
    addresses.gravatarBaseURL = std::string(people::kGravatarBaseURL);
    return addresses;
}

void SettingsPaneContext::openInBrowser(const std::string& url) {
    // Only web pages; the default browser shows them.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;
    // Starts the launch and returns. No callback is passed, so a failed launch is not reported to
    // the caller.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

std::string SettingsPaneContext::shippedReleaseNotes() {
    // The lookup returns a reference that must be released, or null when the resource is not
    // found; the notes are then an empty string.
    GBytes* bytes = g_resources_lookup_data("/com/orvendalim/Nalvo/CHANGELOG.md", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may return a null pointer for zero bytes, hence the fallback. The text is copied with
    // its explicit size, as resource data is not measured by a terminator, and the copy must be
    // made before the bytes are released.
    std::string text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

std::optional<std::string> SettingsPaneContext::runningVersion() {
    // An empty version string becomes no value, so panes can test for presence alone.
    const std::string version = app::kVersion;
    if (version.empty()) return std::nullopt;
    return version;
}

}  // namespace nalvo::ui
