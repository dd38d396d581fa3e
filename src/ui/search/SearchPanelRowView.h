#pragma once

#include "ui/common/WidthLimit.h"
#include "ui/search/SearchPanelLineItem.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace nalvo::ui {

// One recycled row of the panel's list: symbol, title, detail and trailing text, or
// the "Messages" header. A click activates the row's index; only the panel's
// highlight paints it (no hover look).
class SearchPanelRowView : public Gtk::Box {
public:
    explicit SearchPanelRowView(std::function<void(std::int64_t index)> activate);

    void bind(const Glib::RefPtr<SearchPanelLineItem>& item);
    void unbind();
    void setHighlight(std::optional<std::int64_t> highlight);
    const Glib::RefPtr<SearchPanelLineItem>& item() const { return item_; }

private:
    void show();

    std::function<void(std::int64_t)> activate_;
    Glib::RefPtr<SearchPanelLineItem> item_;
    sigc::connection changed_;
    Gtk::Image symbol_;
    Gtk::Label title_;
    Gtk::Label sender_;
    WidthLimit senderLimit_{sender_, 160};
    Gtk::Label detail_;
    Gtk::Label trailing_;
};

}  // namespace nalvo::ui
