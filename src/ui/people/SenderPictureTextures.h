#pragma once

#include "base/ObjectRef.h"
#include "base/Scheduler.h"
#include "state/PreferencesState.h"
#include "state/SenderPictures.h"
#include "ui/common/ViewLifetime.h"

#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sigc++/signal.h>

#include <map>
#include <string>

namespace nalvo::ui {

// Sender pictures for views that draw their own avatars (the message list's rows):
// round textures with a ring, made from the sender picture service's answers. A
// row asks for an address while drawing; the first ask starts a request and the
// row draws its initials until `signalChanged` says an answer is in. Everything is
// forgotten when the service announces new pictures. Main thread.
class SenderPictureTextures {
public:
    SenderPictureTextures(state::SenderPictures& pictures, state::PreferencesState& preferences, Scheduler& scheduler);
    ~SenderPictureTextures();

    // The address's picture `diameter` points wide (at `scale`), inside a ring of
    // `ring` points in `ringColor`; null while pictures are off, not known yet or
    // the service has only initials.
    GdkTexture* pictureFor(const std::string& email, double diameter, int scale, double ring, const GdkRGBA& ringColor);

    // An answer arrived, or the pictures or the setting changed: draw again.
    sigc::signal<void()> signalChanged;

private:
    struct Entry {
        bool answered = false;
        ObjectRef<GdkPixbuf> picture;
        std::map<std::string, ObjectRef<GdkTexture>> textures;  // by size and ring colour
    };
    void ask(const std::string& email, int pixels);

    state::SenderPictures& pictures_;
    state::PreferencesState& preferences_;
    Scheduler& scheduler_;
    std::map<std::string, Entry> entries_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
