#pragma once

#include <adwaita.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <string>

namespace nalvo::ui {

// Fills an area with nothing to show: a symbol in a tinted tile, a title, a short
// description and an optional row of buttons. It fades and rises into place when it
// first comes on screen and the symbol bounces once; with animations off it shows
// at once and does not bounce.
class EmptyStateView : public Gtk::Box {
public:
    // `systemImage` is a symbol name ("tray", "magnifyingglass"); see SymbolIcons.
    EmptyStateView(std::string title, std::string systemImage, std::string description);
    ~EmptyStateView() override;

    // Same view, new texts; the entrance does not play again.
    void set(std::string title, std::string systemImage, std::string description);
    // Callers append at most their buttons here; empty = no action area.
    Gtk::Box& actions() { return actions_; }

    std::string title() const { return title_.get_text(); }

    // For tests: the entrance has started, and how often the symbol bounced.
    bool hasAppeared() const { return hasAppeared_; }
    int bounceCount() const { return bounceCount_; }
    // For tests: the entrance or the bounce is still playing.
    bool isAnimating() const;

protected:
    void on_map() override;
    void on_unmap() override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void playAppearAnimation();
    void startEntrance();
    void showInPlace();
    void stopWaitingForPaint();
    void showSymbol();
    void bounce();

    Gtk::Box tile_;
    Gtk::Image symbol_;
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label description_;
    Gtk::Box actions_;
    std::string symbolIcon_;
    bool symbolShows_ = false;  // the symbol is set from the entrance on
    bool hasAppeared_ = false;
    int bounceCount_ = 0;
    double appearProgress_ = 0;  // 0: transparent and 6 px low; 1: in place
    GdkFrameClock* entranceClock_ = nullptr;  // waiting for the first painted frame
    gulong entranceHandler_ = 0;
    AdwAnimation* appear_ = nullptr;
    AdwAnimation* bounce_ = nullptr;
};

}  // namespace nalvo::ui
