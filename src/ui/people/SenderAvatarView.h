#pragma once

#include "base/Scheduler.h"
#include "base/TaskHandle.h"
#include "people/SenderAvatarResult.h"
#include "state/PreferencesState.h"
#include "state/SenderPictures.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/people/SenderAvatarRules.h"

#include <gdkmm/texture.h>
#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>

namespace nalvo::ui {

// The round picture beside a person's address: a neutral disc while the sender
// picture service is asked, then the picture or coloured initials. It asks again
// when the service announces new pictures (keeping the old picture meanwhile) and
// when sender pictures are switched on; switched off it draws initials without
// asking. Main thread.
class SenderAvatarView : public Gtk::DrawingArea {
public:
    SenderAvatarView(state::SenderPictures& pictures, state::PreferencesState& preferences, Scheduler& scheduler,
                     std::string email, std::optional<std::string> displayName, int size);
    ~SenderAvatarView() override;

    // A new address asks again; a new name alone only redraws.
    void setPerson(std::string email, std::optional<std::string> displayName);

    // For tests.
    const people::AvatarDrawing& drawing() const { return drawing_; }
    bool showsPicture() const { return static_cast<bool>(picture_); }
    const people::AvatarTaskID& taskID() const { return taskID_; }

private:
    void restart();
    void refreshDrawing();
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    state::SenderPictures& pictures_;
    state::PreferencesState& preferences_;
    Scheduler& scheduler_;
    std::string email_;
    std::optional<std::string> displayName_;
    int size_;

    std::optional<people::SenderAvatarResult> answer_;
    // The answer's picture, decoded when it arrived; null when it is no picture.
    Glib::RefPtr<Gdk::Pixbuf> answerPicture_;
    people::AvatarTaskID taskID_;
    people::AvatarDrawing drawing_;
    Glib::RefPtr<Gdk::Pixbuf> picture_;

    ViewLifetime lifetime_;
    TaskHandle task_;
};

}  // namespace nalvo::ui
