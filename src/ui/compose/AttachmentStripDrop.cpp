/*
 * Takes files dragged onto a widget and builds the hint shown meanwhile. The drop target accepts
 * GDK file lists only, turns them into local paths and gives GTK the answer of onDrop as the
 * result of the drop. onDragging hears true on entering, and false both on leaving and when the
 * current drop is cleared, so it has to bear being told false twice. The overlay does not follow
 * the drag by itself; its owner shows and hides it.
 */
#include "ui/compose/AttachmentStripDrop.h"

#include "viewrules/compose/AttachmentStripRules.h"

#include <gdk/gdk.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace nalvo::ui {

Glib::RefPtr<Gtk::DropTarget> installAttachmentDrop(Gtk::Widget& target,
                                                    std::function<bool(std::vector<std::filesystem::path>)> onDrop,
                                                    std::function<void(bool)> onDragging) {
    auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    drop->signal_drop().connect(
        [onDrop](const Glib::ValueBase& value, double, double) {
            if (!G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) return false;
            std::vector<std::filesystem::path> files;
            auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
            GSList* items = gdk_file_list_get_files(list);
            for (GSList* item = items; item; item = item->next) {
                // Only files on this computer: a file without a local path is left out.
                if (char* path = g_file_get_path(G_FILE(item->data))) {
                    files.emplace_back(path);
                    g_free(path);
                }
            }
            // Only the list nodes are ours to free here; the files in them still belong to the
            // dropped value. The path strings, by contrast, are newly allocated and freed one by
            // one above.
            g_slist_free(items);
            // A drop of remote files alone ends up empty and is refused without asking onDrop.
            if (files.empty()) return false;
            return onDrop(std::move(files));
        },
        false);
    drop->signal_enter().connect(
        [onDragging](double, double) {
            if (onDragging) onDragging(true);
            return Gdk::DragAction::COPY;
        },
        false);
    drop->signal_leave().connect([onDragging] {
        if (onDragging) onDragging(false);
    });
    // Covers a drag that ends without a leave signal, so the hint does not stay up. The pointer is
    // a plain one because the handler belongs to the drop target itself: a RefPtr held in it would
    // keep the target alive for good.
    drop->property_current_drop().signal_changed().connect([onDragging, weak = drop.get()] {
        if (!weak->get_current_drop() && onDragging) onDragging(false);
    });
    target.add_controller(drop);
    return drop;
}

AttachmentStripDropOverlay::AttachmentStripDropOverlay() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    set_name("attachment-drop-overlay");
    add_css_class("nalvo-drop-overlay");
    set_can_target(false);
    auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    frame->add_css_class("nalvo-drop-frame");
    frame->set_vexpand(true);
    frame->set_hexpand(true);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    column->set_valign(Gtk::Align::CENTER);
    column->set_vexpand(true);
    auto* symbol = Gtk::make_managed<Gtk::Image>();
    symbol->set_from_icon_name("mail-attachment-symbolic");
    symbol->add_css_class("nalvo-drop-symbol");
    symbol->set_pixel_size(36);
    auto* text = Gtk::make_managed<Gtk::Label>(std::string(compose::dropHintText));
    text->add_css_class("nalvo-drop-text");
    column->append(*symbol);
    column->append(*text);
    frame->append(*column);
    append(*frame);
    // The hint is for the pointer only, so screen readers skip it. The -1 ends the argument list.
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

}  // namespace nalvo::ui
