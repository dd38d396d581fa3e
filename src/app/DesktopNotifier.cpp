/*
 * Carries mail announcements to the desktop through GLib, D-Bus and GTK media, and also fills the
 * clipboard for a copied message link. The constructor installs the default sound player and sends
 * one asynchronous question to the notification server. The answer lands in a flag that post reads
 * for each notification when it decides whether to escape the body. With no session bus the
 * question and the launcher count are skipped quietly.
 */
#include "app/DesktopNotifier.h"

#include "base/Log.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/contentprovider.h>
#include <gdkmm/display.h>
#include <giomm/notification.h>
#include <glib.h>

namespace nalvo::app {

namespace {

constexpr auto kLogCategory = "app";

// GLib returns a newly allocated string, so it is copied into a std::string and then released with
// g_free.
std::string escapeMarkup(const std::string& text) {
    char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = escaped;
    g_free(escaped);
    return out;
}

}  // namespace

DesktopNotifier::DesktopNotifier(Gio::Application& application) : application_(application) {
    soundPlayer = [this](const std::string& name) {
        // A missing resource or media backend plays nothing and reports nothing.
        auto media = Gtk::MediaFile::create_for_resource("/com/orvendalim/Nalvo/sounds/" + name + ".wav");
        if (!media) return;
        // This list holds a reference for as long as the sound runs; the local one is gone when
        // the lambda returns.
        playing_.push_back(media);
        // The handler captures a bare pointer, used only for comparison: a counted reference held
        // by the stream's own signal would keep the stream alive for ever.
        media->property_ended().signal_changed().connect(lifetime_.guard([this, raw = media.get()] {
            std::erase_if(playing_, [raw](const auto& m) { return m.get() == raw; });
        }));
        media->play();
    };
    askServerCapabilities();
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::askServerCapabilities() {
    // Mail text must not be read as markup: ask whether the notification server
    // interprets it, once, without waiting.
    GDBusConnection* connection = g_application_get_dbus_connection(application_.gobj());
    if (!connection) return;
    struct Call {
        std::weak_ptr<const void> alive;
        DesktopNotifier* self;
    };
    // The reply arrives after this function has returned, so its context lives on the heap and the
    // callback takes ownership of it on every path.
    auto* call = new Call{lifetime_.token(), this};
    g_dbus_connection_call(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            // A failed call or the 2000 ms timeout gives no reply, and the flag keeps its value.
            // An expired token means the notifier is gone, so self must not be touched.
            if (!reply || call->alive.expired()) {
                if (reply) g_variant_unref(reply);
                return;
            }
            GVariantIter* iter = nullptr;
            const char* capability = nullptr;
            bool markup = false;
            g_variant_get(reply, "(as)", &iter);
            // The "&s" format borrows each string from the reply, which is therefore released only
            // after the loop.
            while (g_variant_iter_next(iter, "&s", &capability))
                if (std::string_view(capability) == "body-markup") markup = true;
            g_variant_iter_free(iter);
            g_variant_unref(reply);
            call->self->serverReadsMarkup_ = markup;
        },
        call);
}

// Subtitle "Lunch" with body "At noon?" gives two lines; with an empty body the subtitle stands
// alone, without a trailing newline. Escaping comes after the joining, so it covers both parts.
std::string DesktopNotifier::bodyText(const MailNotification& notification, bool serverReadsMarkup) {
    // Notifications here have no subtitle line: it leads the body.
    std::string body = notification.subtitle && !notification.subtitle->empty()
                           ? *notification.subtitle + (notification.body.empty() ? "" : "\n" + notification.body)
                           : notification.body;
    return serverReadsMarkup ? escapeMarkup(body) : body;
}

void DesktopNotifier::post(const MailNotification& notification) {
    auto gnotification = Gio::Notification::create(notification.title);
    gnotification->set_body(bodyText(notification, serverReadsMarkup_));
    if (notification.messageID)
        gnotification->set_default_action_variant("app.open-message",
                                                  Glib::Variant<Glib::ustring>::create(notification.messageID->text()));
    // A notification sent under an id already in use replaces the earlier one, so a fresh id keeps
    // each announcement separate.
    application_.send_notification(UUID::random().text(), gnotification);
}

void DesktopNotifier::setBadgeCount(std::size_t count) {
    GDBusConnection* connection = g_application_get_dbus_connection(application_.gobj());
    if (!connection) return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(count)));
    // A count of 3 is sent as visible, a count of 0 as hidden, which clears the number from the
    // launcher.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    // No destination is named, so the signal is broadcast. Building the message consumes the
    // builder, which needs no clearing afterwards.
    g_dbus_connection_emit_signal(connection, nullptr, kLauncherEntryPath, kLauncherEntryInterface, "Update",
                                  g_variant_new("(sa{sv})", kDesktopFileURI, &properties), &error);
    if (error) {
        log::notice(kLogCategory, std::string("the launcher count could not be sent: ") + error->message);
        g_error_free(error);
    }
}

void DesktopNotifier::playSound(const std::string& name) {
    // Calling an empty std::function would throw, so a cleared player means silence.
    if (soundPlayer) soundPlayer(name);
}

void writeLinkToClipboard(const state::MessageLinkPayloads& payloads) {
    auto display = Gdk::Display::get_default();
    if (!display) return;
    const auto bytes = [](const std::string& text) { return Glib::Bytes::create(text.data(), text.size()); };
    // Plain text is offered under two type names, for programs that ask for either one. The bytes
    // are copied, so the payloads need not outlive this call.
    std::vector<Glib::RefPtr<Gdk::ContentProvider>> providers = {
        Gdk::ContentProvider::create("text/html", bytes(payloads.html)),
        Gdk::ContentProvider::create("text/plain;charset=utf-8", bytes(payloads.plainText)),
        Gdk::ContentProvider::create("text/plain", bytes(payloads.plainText)),
    };
    if (payloads.rtf) providers.push_back(Gdk::ContentProvider::create("text/rtf", bytes(*payloads.rtf)));
    display->get_clipboard()->set_content(Gdk::ContentProvider::create(providers));
}

}  // namespace nalvo::app
