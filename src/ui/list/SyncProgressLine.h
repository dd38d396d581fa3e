#pragma once

#include <gtkmm/drawingarea.h>

namespace nalvo::list {

// A 2-pixel indeterminate progress line: a highlight sweeping across, or a steady
// half-transparent line while animations are off.
class SyncProgressLine : public Gtk::DrawingArea {
public:
    SyncProgressLine();
    // Starts the sweep again from its first position (the line was shown anew).
    void restart();

    bool isTicking() const { return tick_ != 0; }

protected:
    void on_map() override;
    void on_unmap() override;

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    gint64 startedAt_ = 0;
    guint tick_ = 0;
};

}  // namespace nalvo::list
