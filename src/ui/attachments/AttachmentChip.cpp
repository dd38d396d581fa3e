/*
 * Builds an attachment row from a badge, the filename above its size, and a trailing slot shared
 * by a spinner, a download button and a remove button. The constructor wires the input handlers
 * once; they read the stored callbacks, menu and activatable flag when an event arrives, so the
 * setters can change behaviour later without reconnecting. A new filename enters through setFile,
 * which rewrites the texts derived from it, while changes to the callbacks or loading state go
 * through refreshTrailing.
 */
#include "ui/attachments/AttachmentChip.h"

#include "model/FileSize.h"
#include "viewrules/attachments/AttachmentBadge.h"
#include "ui/common/ContextMenuTrigger.h"
#include "ui/common/Tooltip.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/popovermenu.h>
#include <glibmm/main.h>

#include <gtk/gtk.h>

namespace nalvo::ui {

namespace {

// Goes through the C function, whose variable list of property and value pairs must end with -1.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void makeIconButton(Gtk::Button& button, const char* icon, int pixels, const char* styleClass) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    image->set_pixel_size(pixels);
    button.set_child(*image);
    button.add_css_class("flat");
    button.add_css_class("nalvo-chip-button");
    button.add_css_class(styleClass);
    button.set_valign(Gtk::Align::CENTER);
    // A mouse click does not move keyboard focus to the button.
    button.set_focus_on_click(false);
}

}  // namespace

// ObjectBase is a virtual base, so it is initialised here directly; the name given registers a
// GType for the class.
AttachmentChip::AttachmentChip(std::string filename, std::int64_t size)
    : Glib::ObjectBase("NalvoAttachmentChip"), FocusableBox(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("nalvo-attachment-chip");
    set_size_request(-1, 32);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);

    badge_.add_css_class("nalvo-attachment-badge");
    badge_.set_size_request(22, 22);
    badge_.set_valign(Gtk::Align::CENTER);
    badge_.set_halign(Gtk::Align::CENTER);
    append(badge_);

    name_.add_css_class("nalvo-chip-name");
    name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name_.set_single_line_mode(true);
    name_.set_xalign(0);
    size_.add_css_class("nalvo-chip-size");
    size_.add_css_class("dim-label");
    size_.set_xalign(0);
    // The text column takes the spare width, which pushes the trailing controls to the end of the
    // row.
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.append(name_);
    texts_.append(size_);
    append(texts_);

    spinner_.set_size_request(12, 12);
    spinner_.set_valign(Gtk::Align::CENTER);
    append(spinner_);
    makeIconButton(download_, "folder-download-symbolic", 14, "nalvo-chip-save");
    download_.signal_clicked().connect([this] {
        if (onDownload_) onDownload_();
    });
    append(download_);
    makeIconButton(remove_, "window-close-symbolic", 10, "nalvo-chip-remove");
    ui::setTooltip(download_, "");
    ui::setTooltip(remove_, "Remove");
    remove_.signal_clicked().connect([this] {
        if (onRemove_) onRemove_();
    });
    append(remove_);

    // A click on a trailing button stays with the button; anywhere else activates.
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // The gesture is captured as a raw pointer because a RefPtr held by its own signal handler
    // would form a reference cycle. A double click reports presses 1 and then 2, so it activates
    // once.
    click->signal_released().connect([this, gesture = click.get()](int presses, double x, double y) {
        if (presses != 1 || !activatable_) return;
        // The pick may land on the icon inside a button, hence the ancestor tests beside the
        // direct comparisons.
        if (auto* picked = pick(x, y); picked && (picked->is_ancestor(download_) || picked == &download_ ||
                                                  picked->is_ancestor(remove_) || picked == &remove_))
            return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        activate_.emit();
    });
    add_controller(click);

    attachContextMenu(*this, [this](double x, double y) { return popupMenu(x, y); });

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if ((key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_space) && activatable_) {
                activate_.emit();
                // Returning true stops the key here; when the chip is not activatable the key
                // travels on.
                return true;
            }
            return false;
        },
        false);
    add_controller(keys);

    setFile(std::move(filename), size);
}

void AttachmentChip::setFile(std::string filename, std::int64_t size) {
    filename_ = std::move(filename);
    const attachments::AttachmentBadge badge = attachments::attachmentBadge(filename_);
    // The chip can be given another file, so the previous colour class has to go first. A colour
    // name missing from this list would leave its class behind after the next change.
    for (const char* family : {"pdf", "document", "spreadsheet", "presentation", "image", "archive", "other"})
        badge_.remove_css_class(std::string("nalvo-badge-") + family);
    badge_.add_css_class("nalvo-badge-" + std::string(attachments::badgeColorName(badge.color)));
    badge_.set_text(badge.text);
    name_.set_text(filename_);
    size_.set_text(model::formatFileSize(size));
    setAccessibleLabel(*this, filename_ + ", " + size_.get_text());
    ui::setTooltip(download_, "Save " + filename_);
    setAccessibleLabel(download_, "Save " + filename_);
    setAccessibleLabel(remove_, "Remove " + filename_);
    refreshTooltip();
}

void AttachmentChip::setActivatable(bool activatable) {
    activatable_ = activatable;
    refreshTooltip();
}

void AttachmentChip::setOnDownload(std::function<void()> onDownload) {
    onDownload_ = std::move(onDownload);
    refreshTrailing();
}

void AttachmentChip::setOnRemove(std::function<void()> onRemove) {
    onRemove_ = std::move(onRemove);
    refreshTrailing();
}

void AttachmentChip::setLoading(bool loading) {
    loading_ = loading;
    refreshTrailing();
}

void AttachmentChip::setMenu(Glib::RefPtr<Gio::MenuModel> menu) { menu_ = std::move(menu); }

bool AttachmentChip::popupMenu(double x, double y) {
    if (!menu_) return false;
    // Built anew for each opening, so a menu set later shows up the next time.
    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu_);
    popover->set_name("attachment-menu");
    // A popover attached with set_parent must be detached explicitly, which the closed handler
    // does.
    popover->set_parent(*this);
    ui::placeMenuAt(*popover, x, y);
    popover->signal_closed().connect([popover] {
        // Unparented after the menu's action has run.
        Glib::signal_idle().connect_once([popover] { popover->unparent(); });
    });
    popover->popup();
    return true;
}

// At most one of the three controls shows: loading hides both buttons, and a download callback
// takes precedence over a remove callback. With both set and loading false, only download appears;
// with neither, the slot is empty.
void AttachmentChip::refreshTrailing() {
    spinner_.set_visible(loading_);
    spinner_.set_spinning(loading_);
    download_.set_visible(!loading_ && onDownload_);
    remove_.set_visible(!loading_ && !onDownload_ && onRemove_);
}

void AttachmentChip::refreshTooltip() {
    ui::setTooltip(*this, activatable_ ? filename_ + ": click to preview" : filename_);
}

}  // namespace nalvo::ui
