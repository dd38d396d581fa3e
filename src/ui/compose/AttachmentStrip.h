#pragma once

#include "model/ComposeAttachment.h"
#include "ui/compose/BadgeFlow.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <utility>
#include <vector>

namespace nalvo::ui {

// The strip under a compose body: a header that folds it ("Attachments · 2 files ·
// 3.1 MB", marked near and over Gmail's limit) and one chip per attachment with a
// remove button and a menu ("Open With…" for images and PDF files, "Remove").
class AttachmentStrip : public Gtk::Box {
public:
    struct Actions {
        std::function<void(const UUID&)> onRemove;
        std::function<void(const model::ComposeAttachment&)> onPreview;  // a click while previews are on
        std::function<void(const model::ComposeAttachment&)> onOpenWith;
    };

    explicit AttachmentStrip(Actions actions);

    void setAttachments(std::vector<model::ComposeAttachment> attachments, bool previewsOn);
    void setFolded(bool folded);
    bool isFolded() const { return folded_; }
    // Off while the message waits to go: it goes with what it had when sent.
    void setRemovable(bool removable);
    bool isRemovable() const { return removable_; }

    Gtk::Button& header() { return header_; }
    Gtk::Label& sizeLabel() { return size_; }
    Gtk::Label& remarkLabel() { return remark_; }
    std::vector<Gtk::Widget*> chips();

private:
    void refreshHeader();
    void rebuildChips();
    Gtk::Widget& makeChip(const model::ComposeAttachment& attachment);

    Actions actions_;
    std::vector<model::ComposeAttachment> attachments_;
    bool previewsOn_ = true;
    bool folded_ = false;
    bool removable_ = true;
    // Each chip's remove button and menu actions, in chip order.
    std::vector<std::pair<Gtk::Button*, Glib::RefPtr<Gio::SimpleActionGroup>>> removers_;
    Gtk::Button header_;
    Gtk::Box headerRow_;
    Gtk::Image chevron_;
    Gtk::Label title_;
    Gtk::Label count_;
    Gtk::Label size_;
    Gtk::Label remark_;
    Gtk::ScrolledWindow scroller_;
    BadgeFlow chips_;
};

}  // namespace nalvo::ui
