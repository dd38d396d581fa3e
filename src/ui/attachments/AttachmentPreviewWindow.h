#pragma once

#include "base/Scheduler.h"
#include "base/TaskHandle.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/attachments/AttachmentListRules.h"
#include "viewrules/attachments/PreviewPdf.h"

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
#include <memory>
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
// so far (the list grows while the others are prepared): pictures, PDF pages, plain
// text, and for anything else the name with an "Open" button (programs only a note).
// Left and Right go to the other files, Page Up and Page Down (and Up and Down)
// through a PDF's pages (not while one is being drawn), Escape and Space close. A PDF
// is read once by a drawing process of its own while it is shown; the process ends when
// the window closes or shows another file. Main thread.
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
    // The PDF page shown (from 0), once drawn.
    std::optional<int> shownPdfPage() const;
    std::string pdfPositionText() const { return pdfPosition_.get_text(); }
    std::string noteText() const { return otherNote_.get_text(); }
    Gtk::Widget& pdfPageWidget() { return pdfPicture_; }
    bool isPdfPageLoading() const { return pdfLoading_; }
    // The process that draws the PDF in view, while there is one.
    std::optional<int> pdfDrawingProcess() const;

    void showNextPdfPage();
    void showPreviousPdfPage();

private:
    void showCurrent();
    void showPicture(const PreviewPage& page);
    void showPdf(const PreviewPage& page, int pageIndex);
    void showOnlyByName(const std::string& filename, const std::string& note);
    void stopPdf();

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
    Gtk::Box pdf_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Picture pdfPicture_;
    Gtk::Label pdfPosition_;
    Gtk::Button previousPdfPage_;
    Gtk::Button nextPdfPage_;
    // The PDF in view: its page count once read, the page asked for and the one drawn.
    int pdfPageCount_ = 0;
    int pdfPage_ = 0;
    std::optional<int> pdfShown_;
    bool pdfLoading_ = false;
    std::shared_ptr<attachments::PdfRenderer> pdfRenderer_;

    ViewLifetime lifetime_;
    TaskHandle pictureTask_;
};

}  // namespace nalvo::ui
