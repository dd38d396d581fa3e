#pragma once

#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <functional>
#include <string>

namespace nalvo::ui {

// A borderless button that shows one symbol at 16 px, with the title as its tooltip
// and accessible label, a red symbol for destructive actions and a dimmed look when
// turned off. A turned-off button keeps its tooltip but ignores clicks.
class IconButton : public Gtk::Button {
public:
    IconButton(std::string title, std::string systemImage, bool isDestructive, std::function<void()> action);

    void setEnabled(bool enabled);  // opacity 0.35 and clicks ignored when off
    bool isEnabled() const { return enabled_; }
    void setTitle(const std::string& title);
    void setSystemImage(const std::string& systemImage);
    void setDestructive(bool isDestructive);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

private:
    void on_clicked() override;

    Gtk::Image image_;
    std::function<void()> action_;
    bool enabled_ = true;
};

}  // namespace nalvo::ui
