#pragma once

#include "base/TaskHandle.h"
#include "editor/ComposeImages.h"
#include "state/AppState.h"
#include "ui/attachments/AttachmentPreviewWindow.h"
#include "ui/common/ViewLifetime.h"
#include "ui/compose/AttachmentStrip.h"
#include "ui/compose/AttachmentStripDrop.h"

#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace nalvo::ui {

// Everything a compose window does with files: the strip under the body, the file
// chooser, files dropped on the window (with the overlay while they are over it),
// previews, "Open With…", and sizes read again when the application comes back.
// The draft stays the form's: it is reached through `DraftAccess`. Main thread.
class AttachmentStripHost {
public:
    struct DraftAccess {
        std::function<state::ComposeDraft&()> draft;
        std::function<void()> changed;  // after the host changed the draft's attachments
        std::function<bool()> isHeld;
        // Pictures for the body, at its selection.
        std::function<void(const std::vector<editor::ComposeImages::Item>&)> insertInlineImages;
        // Files that were not taken, one sentence each saying why.
        std::function<void(const std::vector<std::string>&)> refused;
    };

    // `state` outlives the host.
    AttachmentStripHost(state::AppState& state, DraftAccess access);
    ~AttachmentStripHost();
    AttachmentStripHost(const AttachmentStripHost&) = delete;
    AttachmentStripHost& operator=(const AttachmentStripHost&) = delete;

    // Managed by whoever shows it; shown while the draft has attachments.
    AttachmentStrip& strip() { return *strip_; }
    // Drops on `target`; the overlay (placed by the caller over it) shows while files are over it.
    void installDrop(Gtk::Widget& target);
    AttachmentStripDropOverlay& dropOverlay() { return *overlay_; }
    const Glib::RefPtr<Gtk::DropTarget>& dropTarget() const { return drop_; }

    void chooseFilesToAttach(Gtk::Window* parent);
    // Unless held: copies the files in as new attachments (off the main thread: they
    // are added once copied, in the order given). Whether any was handed over.
    bool attachFiles(const std::vector<std::filesystem::path>& files);
    // "Photos…": pictures chosen from the Pictures folder (at most 20) go into the body
    // named "Photo", "Photo 1"…; anything else among them becomes an attachment. The
    // files are read and checked off the main thread; those refused are named.
    void choosePhotos(Gtk::Window* parent);
    void addPhotoFiles(const std::vector<std::filesystem::path>& files);
    void refresh();
    // Sizes read again from the files (the application became active).
    void refreshSizes();

private:
    void preview(const model::ComposeAttachment& attachment);
    void openWith(const model::ComposeAttachment& attachment);
    void remove(const UUID& id);
    void addImageItems(std::vector<editor::ComposeImages::Item> items);

    state::AppState& state_;
    DraftAccess access_;
    AttachmentStrip* strip_ = nullptr;
    AttachmentStripDropOverlay* overlay_ = nullptr;
    std::unique_ptr<AttachmentPreviewWindow> previewWindow_;
    Glib::RefPtr<Gtk::DropTarget> drop_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
    // Files being read and copied; they stop with the host.
    std::vector<TaskHandle> fileTasks_;
    std::deque<std::vector<std::filesystem::path>> attachQueue_;
    TaskHandle attaching_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
