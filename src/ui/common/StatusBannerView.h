#pragma once

#include "base/Instant.h"
#include "base/Scheduler.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/common/BannerRules.h"

#include <adwaita.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

// The three floating banners at the bottom of the main window. Each is built anew by
// its host from plain inputs and callbacks and reads nothing from the state object.

// An informational or error line, or "Message sent" with the flying-plane icon.
class StatusBannerView : public Gtk::Box {
public:
    StatusBannerView(std::string message, bool isError, bool isSent, std::function<void()> onDismiss);
    ~StatusBannerView() override;
    Gtk::Label& messageLabel() { return message_; }

private:
    Gtk::Box row_;
    Gtk::Label message_;
    Gtk::Button dismiss_;
    std::function<void()> onDismiss_;
};

// A change that can still be undone.
class UndoChangeBannerView : public Gtk::Box {
public:
    UndoChangeBannerView(std::string title, std::function<void()> onUndo, std::function<void()> onDismiss);

private:
    Gtk::Box row_;
    Gtk::Label title_;
    Gtk::Button undo_;
    Gtk::Button dismiss_;
    std::function<void()> onUndo_, onDismiss_;
};

// A message waiting out the undo-send delay: countdown ring and "Sending in N s".
// The text is recomputed once a second from when the banner was built; the ring up to
// 30 times a second (with animations off, once a second). Both run on `scheduler`,
// which must outlive the banner; `now` reads its wall time.
class UndoSendBannerView : public Gtk::Box {
public:
    UndoSendBannerView(Instant queuedAt, Instant sendAt, std::function<void()> onUndo, std::function<void()> onSendNow,
                       Scheduler& scheduler);
    ~UndoSendBannerView() override;

    const Gtk::Label& countdownLabel() const { return countdown_; }
    double ringFraction() const { return fraction_; }
    // A timer of the text or the ring is still set; none is once the send time has passed.
    bool isTicking() const;

private:
    Instant now() const;
    void tickText();
    void tickRing();
    void drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    Instant queuedAt_, sendAt_;
    Scheduler& scheduler_;
    Gtk::Box row_;
    Gtk::DrawingArea ring_;
    Gtk::Label countdown_;
    Gtk::Button undo_;
    Gtk::Button sendNow_;
    std::function<void()> onUndo_, onSendNow_;
    double fraction_ = 1;
    ViewLifetime::TimerKey textTimer_ = 0, ringTimer_ = 0;
    // The ticks end with the banner, which may outlive the scheduler at shutdown.
    ViewLifetime ticks_;
};

// The banner stack of the main window: observes the state object and shows the one
// banner chooseBanner picks, moving in from the bottom. The main window puts it at
// the bottom of its content (a Gtk::Overlay child aligned to the bottom edge).
class BannerHost : public Gtk::Box {
public:
    explicit BannerHost(state::AppState* state);
    ~BannerHost() override;

    BannerKind shownKind() const { return shown_; }
    // The banner on screen, if any (its type follows shownKind()).
    Gtk::Widget* banner() const { return banner_.get(); }
    // No banner is still moving in or out.
    bool isSettled() const;

private:
    void scheduleRefresh();
    void refresh();
    void fadeTo(double opacity);
    void dropBanner();
    std::unique_ptr<Gtk::Widget> makeBanner(BannerKind kind);

    state::AppState* state_;
    Gtk::Revealer revealer_;
    std::unique_ptr<Gtk::Widget> banner_;
    BannerKind shown_ = BannerKind::none;
    std::string shownKey_;  // what the shown banner was built from
    ViewLifetime lifetime_;
    sigc::connection pendingRefresh_;
    AdwAnimation* fade_ = nullptr;
};

}  // namespace nalvo::ui
