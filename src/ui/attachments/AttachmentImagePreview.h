#pragma once

#include "base/TaskHandle.h"
#include "model/MailAttachment.h"
#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/picture.h>
#include <gtkmm/spinner.h>

namespace nalvo::ui {

// An image attachment shown above the chips: a grey placeholder with a spinner
// while its bytes load, then the picture (a click opens the file), or nothing at
// all when the bytes are no picture. Decoded pictures are kept in a small
// process-wide cache by attachment id, so a message shown again draws at once.
class AttachmentImagePreview : public Gtk::Box {
public:
    AttachmentImagePreview(state::AppState& state, model::MailMessage message, model::MailAttachment attachment);
    ~AttachmentImagePreview() override;

    enum class Phase { loading, shown, failed };
    Phase phase() const { return phase_; }
    Gtk::Picture& picture() { return picture_; }

    // Forgets every cached picture (tests).
    static void clearCache();

private:
    void show(const Glib::RefPtr<Gdk::Texture>& texture);
    void load();

    state::AppState& state_;
    model::MailMessage message_;
    model::MailAttachment attachment_;
    Phase phase_ = Phase::loading;

    Gtk::Box placeholder_;
    Gtk::Spinner spinner_;
    Gtk::Button button_;
    Gtk::Picture picture_;

    ViewLifetime lifetime_;
    TaskHandle task_;
};

}  // namespace nalvo::ui
