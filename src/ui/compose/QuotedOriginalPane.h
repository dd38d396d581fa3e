#pragma once

#include "compose/ComposeDraft.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace nalvo::render {
class MessageBodyView;
}

namespace nalvo::ui {

// The message a reply or forward quotes, under the compose body: a toggle with the
// attribution, then the original as a page (its HTML) or as plain text. Both follow
// the compose zoom, the white paper setting and the appearance while the window is
// open, as the body above them does.
class QuotedOriginalPane : public Gtk::Box {
public:
    QuotedOriginalPane(state::AppState& state, compose::QuotedMessage quote);
    ~QuotedOriginalPane() override;

    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    void refresh();

    state::AppState& state_;
    compose::QuotedMessage quote_;
    Gtk::Image* chevron_ = nullptr;
    Gtk::Revealer* revealer_ = nullptr;
    Gtk::Box* content_ = nullptr;
    render::MessageBodyView* page_ = nullptr;
    Gtk::Label* text_ = nullptr;
    gulong darkHandler_ = 0;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
