#pragma once

#include "base/Scheduler.h"
#include "base/TaskHandle.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/attachments/AttachmentListRules.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

// One file the Preview window can show: a prepared copy of an attachment.
struct PreviewPage {
    std::filesystem::path file;
    std::string filename;
    std::string mimeType;
    bool operator==(const PreviewPage&) const = default;
};

// Our own preview of a message's attachments, paging through the copies prepared
// so far (the list grows while the others are prepared): pictures, plain text,
// and for anything else the name with an "Open" button (programs only a note).
// Left and Right page, Escape and Space close. Main thread.
class AttachmentPreviewWindow : public Gtk::Window {
public:
    explicit AttachmentPreviewWindow(Scheduler& scheduler);
    ~AttachmentPreviewWindow() override;

    // The shown file stays shown when it is still among the pages.
    void setPages(std::vector<PreviewPage> pages);
    // Shows the page of that file and presents the window.
    void showFile(const std::filesystem::path& file);
    // "Open" on a page that is shown only by name.
    std::function<void(const PreviewPage&)> onOpen;

    void showNext();
    void showPrevious();

    // For tests.
    const std::vector<PreviewPage>& pages() const { return pages_; }
    std::optional<std::size_t> currentIndex() const { return current_; }
    std::optional<attachments::PreviewKind> shownKind() const { return kind_; }
    bool isPictureShown() const;
    std::string shownText() const;
    std::string positionText() const { return position_.get_text(); }

private:
    void showCurrent();
    void showPicture(const PreviewPage& page);

    Scheduler& scheduler_;
    std::vector<PreviewPage> pages_;
    std::optional<std::size_t> current_;
    std::optional<attachments::PreviewKind> kind_;

    Gtk::Box titleBox_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label title_;
    Gtk::Label position_;
    Gtk::Button previous_;
    Gtk::Button next_;
    Gtk::Stack stack_;
    Gtk::Spinner loading_;
    Gtk::Picture picture_;
    Gtk::TextView text_;
    Gtk::Box other_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Label otherName_;
    Gtk::Label otherNote_;
    Gtk::Button open_{"Open"};

    ViewLifetime lifetime_;
    TaskHandle pictureTask_;
};

}  // namespace nalvo::ui
