/*
 * Shows a list of local files one at a time, as a picture, text, PDF page or a plain note with an
 * open button. The owner calls setPages() and then showFile(); from there paging goes through
 * showCurrent(), which stops earlier work, picks the kind of file and fills one child of the
 * stack. Pictures and PDF pages are prepared by background coroutines that share the single handle
 * pictureTask_, so one such job is tracked at a time. A PDF keeps its renderer between page turns,
 * until another file is shown, drawing fails or the window is hidden.
 */
#include "ui/attachments/AttachmentPreviewWindow.h"

#include "base/Background.h"
#include "model/TextUtilities.h"
#include "viewrules/attachments/PreviewImage.h"
#include "ui/common/Tooltip.h"

#include <gdkmm/texture.h>
#include <glibmm/bytes.h>
#include <glibmm/ustring.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

namespace nalvo::ui {

namespace {

// At most `limit` bytes of the file; none when it cannot be read.
std::optional<std::string> readHead(const std::filesystem::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The buffer is allocated at the full limit and then cut to what was read. A file of 300 bytes
    // read with limit 512 gives 300 bytes; the stream reports failure at the early end, but
    // gcount() is still right. An empty file gives an empty string, which differs from the missing
    // value for a file that cannot be opened.
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Pictures in the window may be larger than inline ones; the file may not be huge.
constexpr int kWindowPictureMaxPixels = 4096;
// Readers ask for one byte more than this. A result longer than the limit then proves the file too
// large, while a file of exactly 67108864 bytes still passes.
constexpr std::size_t kMaxPictureFileBytes = 64 * 1024 * 1024;
// A PDF page is drawn this long on its longer side and then fitted to the window.
constexpr int kPdfPagePixels = 2000;

// The unavailable case leaves the switch and gets the same note as a file of an external kind.
std::string pdfProblemNote(attachments::PdfProblem problem) {
    switch (problem) {
    case attachments::PdfProblem::locked: return "This PDF is protected by a password.";
    case attachments::PdfProblem::damaged: return "This PDF cannot be shown.";
    case attachments::PdfProblem::unavailable: break;
    }
    return "This file opens in its own application.";
}

}  // namespace

AttachmentPreviewWindow::AttachmentPreviewWindow(Scheduler& scheduler) : scheduler_(scheduler) {
    set_name("attachment-preview");
    set_title("Preview");
    set_default_size(720, 560);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    title_.add_css_class("title");
    title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    position_.add_css_class("subtitle");
    titleBox_.set_valign(Gtk::Align::CENTER);
    titleBox_.append(title_);
    titleBox_.append(position_);
    header->set_title_widget(titleBox_);
    previous_.set_icon_name("go-previous-symbolic");
    ui::setTooltip(previous_, "Previous");
    next_.set_icon_name("go-next-symbolic");
    ui::setTooltip(next_, "Next");
    previous_.signal_clicked().connect([this] { showPrevious(); });
    next_.signal_clicked().connect([this] { showNext(); });
    header->pack_start(previous_);
    header->pack_start(next_);
    set_titlebar(*header);

    loading_.set_size_request(24, 24);
    loading_.set_halign(Gtk::Align::CENTER);
    loading_.set_valign(Gtk::Align::CENTER);
    // The stack's child names double as state: isPictureShown(), shownText() and shownPdfPage()
    // compare them, so renaming a child means changing those methods too.
    stack_.add(loading_, "loading");
    // Scales down but never up, so a small icon stays sharp. The PDF page below uses CONTAIN
    // instead and fills the space it is given.
    picture_.set_content_fit(Gtk::ContentFit::SCALE_DOWN);
    picture_.set_can_shrink(true);
    picture_.set_margin(12);
    stack_.add(picture_, "picture");
    text_.set_editable(false);
    text_.set_cursor_visible(false);
    text_.set_monospace(true);
    text_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    text_.set_left_margin(12);
    text_.set_right_margin(12);
    text_.set_top_margin(12);
    text_.set_bottom_margin(12);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_child(text_);
    stack_.add(*scroller, "text");
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("text-x-generic-symbolic");
    icon->set_pixel_size(64);
    icon->add_css_class("dim-label");
    otherName_.add_css_class("title-3");
    otherName_.set_wrap(true);
    otherName_.set_justify(Gtk::Justification::CENTER);
    otherNote_.add_css_class("dim-label");
    otherNote_.set_wrap(true);
    otherNote_.set_justify(Gtk::Justification::CENTER);
    open_.set_halign(Gtk::Align::CENTER);
    open_.add_css_class("pill");
    open_.signal_clicked().connect([this] {
        // The button can outlive a valid selection, and onOpen is optional, so both are tested
        // before the page is looked up.
        if (current_ && onOpen) onOpen(pages_[*current_]);
    });
    other_.set_valign(Gtk::Align::CENTER);
    other_.set_margin(24);
    other_.append(*icon);
    other_.append(otherName_);
    other_.append(otherNote_);
    other_.append(open_);
    stack_.add(other_, "other");

    pdfPicture_.set_content_fit(Gtk::ContentFit::CONTAIN);
    pdfPicture_.set_can_shrink(true);
    pdfPicture_.set_vexpand(true);
    pdfPicture_.set_margin(12);
    pdfPicture_.set_name("pdf-page");
    previousPdfPage_.set_icon_name("go-up-symbolic");
    ui::setTooltip(previousPdfPage_, "Previous Page");
    nextPdfPage_.set_icon_name("go-down-symbolic");
    ui::setTooltip(nextPdfPage_, "Next Page");
    previousPdfPage_.add_css_class("flat");
    nextPdfPage_.add_css_class("flat");
    previousPdfPage_.signal_clicked().connect([this] { showPreviousPdfPage(); });
    nextPdfPage_.signal_clicked().connect([this] { showNextPdfPage(); });
    pdfPosition_.add_css_class("dim-label");
    pdfPosition_.add_css_class("numeric");
    auto* pageBar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    pageBar->set_halign(Gtk::Align::CENTER);
    pageBar->set_margin_bottom(8);
    pageBar->append(previousPdfPage_);
    pageBar->append(pdfPosition_);
    pageBar->append(nextPdfPage_);
    pdf_.append(pdfPicture_);
    pdf_.append(*pageBar);
    stack_.add(pdf_, "pdf");
    set_child(stack_);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            // Returning true keeps a key from travelling further. The vertical keys are claimed
            // for PDFs alone; for other kinds they are passed on, so that they remain available
            // for scrolling.
            switch (key) {
            case GDK_KEY_Left: showPrevious(); return true;
            case GDK_KEY_Right: showNext(); return true;
            case GDK_KEY_Page_Up:
            case GDK_KEY_Up:
                if (kind_ != attachments::PreviewKind::pdf) return false;
                showPreviousPdfPage();
                return true;
            case GDK_KEY_Page_Down:
            case GDK_KEY_Down:
                if (kind_ != attachments::PreviewKind::pdf) return false;
                showNextPdfPage();
                return true;
            case GDK_KEY_Escape:
            case GDK_KEY_space: close(); return true;
            default: return false;
            }
        },
        false);
    add_controller(keys);
    // Closing hides the window instead of destroying it. The owner can then present the same
    // object again with its pages intact.
    set_hide_on_close(true);
    // A closed window draws nothing: showing a file again starts anew.
    signal_hide().connect([this] { stopPdf(); });
}

// The token is dropped before the task is cancelled, so a coroutine resumed by then does not touch
// the window. Resetting the renderer gives up just this reference; a drawing still running holds
// its own.
AttachmentPreviewWindow::~AttachmentPreviewWindow() {
    lifetime_.reset();
    pictureTask_.cancel();
    pdfRenderer_.reset();
}

// pictureTask_ also serves ordinary pictures. It is cancelled here only when a renderer exists, so
// hiding the window leaves a picture load running. Clearing pdfLoading_ matters because the
// cancelled coroutine may never reach the line that does so.
void AttachmentPreviewWindow::stopPdf() {
    if (pdfRenderer_) pictureTask_.cancel();
    pdfRenderer_.reset();
    pdfLoading_ = false;
}

std::optional<int> AttachmentPreviewWindow::pdfDrawingProcess() const {
    return pdfRenderer_ ? pdfRenderer_->processID() : std::nullopt;
}

// An index means nothing in a new list, so the shown page is remembered by path and looked up
// again. With C shown in [A, C], passing [A, B, C] moves the index from 1 to 2 and the label to "3
// of 3" without loading the file again.
void AttachmentPreviewWindow::setPages(std::vector<PreviewPage> pages) {
    std::optional<std::filesystem::path> shown;
    if (current_) shown = pages_[*current_].file;
    pages_ = std::move(pages);
    current_.reset();
    for (std::size_t index = 0; shown && index < pages_.size(); ++index)
        if (pages_[index].file == *shown) current_ = index;
    // The shown file is no longer listed, so the first page takes its place. If nothing was shown
    // before, nothing is selected here; that is left to showFile().
    if (!current_ && !pages_.empty() && shown) {
        current_ = 0;
        showCurrent();
        return;
    }
    // Reached when the page was kept or none is selected. Without a selection the label is blank
    // and both buttons are off.
    position_.set_text(current_ ? std::to_string(*current_ + 1) + " of " + std::to_string(pages_.size()) : "");
    previous_.set_sensitive(current_ && *current_ > 0);
    next_.set_sensitive(current_ && *current_ + 1 < pages_.size());
}

// A file that is not among the pages is ignored and the window is not brought up, so setPages()
// has to come first.
void AttachmentPreviewWindow::showFile(const std::filesystem::path& file) {
    for (std::size_t index = 0; index < pages_.size(); ++index)
        if (pages_[index].file == file) {
            current_ = index;
            showCurrent();
            present();
            return;
        }
}

void AttachmentPreviewWindow::showNext() {
    // Stops at the last page without wrapping round. The arrow keys call this directly, so the
    // disabled button alone would not hold the limit.
    if (!current_ || *current_ + 1 >= pages_.size()) return;
    ++*current_;
    showCurrent();
}

void AttachmentPreviewWindow::showPrevious() {
    // The index is unsigned: lowering it from 0 would wrap to a huge value, hence the test before
    // the decrement.
    if (!current_ || *current_ == 0) return;
    --*current_;
    showCurrent();
}

bool AttachmentPreviewWindow::isPictureShown() const {
    return stack_.get_visible_child_name() == "picture" && picture_.get_paintable();
}

// Counts from 0. While the next page is being drawn this still gives the previous one, which is
// the page in view.
std::optional<int> AttachmentPreviewWindow::shownPdfPage() const {
    if (stack_.get_visible_child_name() != "pdf") return std::nullopt;
    return pdfShown_;
}

void AttachmentPreviewWindow::showNextPdfPage() {
    // The renderer is gone after a failure or after hiding, though kind_ still says PDF, so it is
    // tested separately. The loading test drops key presses that arrive while a page is drawn.
    // Until the first page arrives the count is 0, which also refuses a step forward.
    if (kind_ != attachments::PreviewKind::pdf || !current_ || !pdfRenderer_ || pdfLoading_ ||
        pdfPage_ + 1 >= pdfPageCount_)
        return;
    showPdf(pages_[*current_], pdfPage_ + 1);
}

void AttachmentPreviewWindow::showPreviousPdfPage() {
    if (kind_ != attachments::PreviewKind::pdf || !current_ || !pdfRenderer_ || pdfLoading_ || pdfPage_ == 0) return;
    showPdf(pages_[*current_], pdfPage_ - 1);
}

void AttachmentPreviewWindow::showOnlyByName(const std::string& filename, const std::string& note) {
    otherName_.set_text(filename);
    otherNote_.set_text(note);
    open_.set_visible(true);
    stack_.set_visible_child("other");
}

std::string AttachmentPreviewWindow::shownText() const {
    return stack_.get_visible_child_name() == "text" ? std::string(text_.get_buffer()->get_text()) : std::string();
}

// Needs current_ to be set. Work for the previous page is stopped before anything else, because
// its result would go into the same widgets as this page's.
void AttachmentPreviewWindow::showCurrent() {
    pictureTask_.cancel();
    stopPdf();
    const PreviewPage& page = pages_[*current_];
    title_.set_text(page.filename);
    set_title(page.filename);
    position_.set_text(std::to_string(*current_ + 1) + " of " + std::to_string(pages_.size()));
    previous_.set_sensitive(*current_ > 0);
    next_.set_sensitive(*current_ + 1 < pages_.size());

    // The first 512 bytes let the kind depend on content as well as on the declared type and name.
    // A file that cannot be read is judged with an empty beginning.
    const std::string leading = readHead(page.file, 512).value_or("");
    kind_ = attachments::previewKindFor(page.mimeType, page.filename, leading);
    switch (*kind_) {
    case attachments::PreviewKind::image: showPicture(page); return;
    case attachments::PreviewKind::text: {
        // Reading stops at a byte limit, which may fall inside a multi-byte character; the
        // conversion below also takes care of such a cut end.
        std::string text = readHead(page.file, attachments::kMaxPreviewTextBytes).value_or("");
        // Mail text in any encoding: what is no UTF-8 shows as replacement characters.
        std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())),
                                                        g_free);
        text_.get_buffer()->set_text(valid.get());
        stack_.set_visible_child("text");
        return;
    }
    case attachments::PreviewKind::refused:
        otherName_.set_text(page.filename);
        otherNote_.set_text("Programs are not opened from mail. Save the attachment to open it yourself.");
        // The fallback page is shared by several cases, so each of them sets the button's
        // visibility. A refused file hides it, and the next ordinary one has to bring it back.
        open_.set_visible(false);
        break;
    case attachments::PreviewKind::pdf:
        // With no shown page, showPdf() displays the spinner instead of leaving the former
        // document in view. The renderer is new for each file, since an open one stays tied to its
        // document.
        pdfPageCount_ = 0;
        pdfShown_.reset();
        pdfRenderer_ = std::make_shared<attachments::PdfRenderer>();
        showPdf(page, 0);
        return;
    case attachments::PreviewKind::external:
        otherName_.set_text(page.filename);
        otherNote_.set_text("This file opens in its own application.");
        open_.set_visible(true);
        break;
    }
    stack_.set_visible_child("other");
}

void AttachmentPreviewWindow::showPicture(const PreviewPage& page) {
    stack_.set_visible_child("loading");
    loading_.start();
    auto load = [](std::weak_ptr<const void> alive, AttachmentPreviewWindow* self,
                   std::filesystem::path file) -> Task<void> {
        // A local, not a temporary in the co_await: GCC 12 may destroy those twice.
        auto decode = [file](std::stop_token stop) -> std::optional<model::ImageThumbnail> {
            // The file is read inside the background job, so a large picture does not block the
            // window.
            auto bytes = readHead(file, kMaxPictureFileBytes + 1);
            if (!bytes || bytes->size() > kMaxPictureFileBytes) return std::nullopt;
            return attachments::decodePreviewImage(*bytes, kWindowPictureMaxPixels, stop);
        };
        auto thumbnail = co_await background(std::move(decode));
        // The window may have been destroyed during the wait, so this test comes before self is
        // used.
        if (alive.expired()) co_return;
        self->loading_.stop();
        if (!thumbnail) {
            // A picture that is too large or cannot be decoded is treated as an external file from
            // here on, with the button to open it elsewhere.
            self->kind_ = attachments::PreviewKind::external;
            self->otherName_.set_text(self->pages_[*self->current_].filename);
            self->otherNote_.set_text("This picture cannot be shown.");
            self->open_.set_visible(true);
            self->stack_.set_visible_child("other");
            co_return;
        }
        self->picture_.set_paintable(Glib::wrap(GDK_TEXTURE(gdk_texture_new_for_pixbuf(thumbnail->pixbuf()))));
        self->stack_.set_visible_child("picture");
    };
    pictureTask_ = spawn(scheduler_, load(lifetime_.token(), this, page.file));
}

// Draws one page, counted from 0, and leaves the rest of the state for the coroutine to settle.
// Setting pdfLoading_ here makes the page methods refuse further steps until the result is in.
void AttachmentPreviewWindow::showPdf(const PreviewPage& page, int pageIndex) {
    pictureTask_.cancel();
    pdfPage_ = pageIndex;
    pdfLoading_ = true;
    // Turning pages keeps the last one in view until the next is drawn.
    if (!pdfShown_) {
        stack_.set_visible_child("loading");
        loading_.start();
    }
    // Both stay off until the result says which neighbours exist.
    previousPdfPage_.set_sensitive(false);
    nextPdfPage_.set_sensitive(false);
    // The renderer is passed as a shared pointer, so it lives as long as the job even if the
    // window drops it. The file name is copied for the failure note.
    auto load = [](std::weak_ptr<const void> alive, AttachmentPreviewWindow* self,
                   std::shared_ptr<attachments::PdfRenderer> renderer, std::filesystem::path file,
                   std::string filename, int pageIndex) -> Task<void> {
        // A local, not a temporary in the co_await: GCC 12 may destroy those twice.
        // The task's stop (another file, a closed window) ends the drawing process.
        auto draw = [renderer, file, pageIndex](std::stop_token stop) -> attachments::PdfPreview {
            // One deadline covers opening and drawing together, so a slow opening leaves less time
            // for the page. Each page turn starts a fresh one.
            const auto deadline = std::chrono::steady_clock::now() + attachments::kPdfTimeLimit;
            // The file is read and opened for the first page; later turns find the renderer open
            // and go straight to drawing.
            if (!renderer->isOpen()) {
                auto bytes = readHead(file, kMaxPictureFileBytes + 1);
                if (!bytes || bytes->size() > kMaxPictureFileBytes) {
                    attachments::PdfPreview tooLarge;
                    tooLarge.problem = attachments::PdfProblem::damaged;
                    return tooLarge;
                }
                auto opened = renderer->open(*bytes, stop, deadline);
                // When opening fails, its result carries the problem and becomes the result of the
                // whole job.
                if (!renderer->isOpen()) return opened;
            }
            return renderer->render(pageIndex, kPdfPagePixels, stop, deadline);
        };
        auto preview = co_await background(std::move(draw));
        if (alive.expired()) co_return;
        self->pdfLoading_ = false;
        self->loading_.stop();
        // No page means failure, whatever the stage. Dropping the renderer makes the page keys do
        // nothing afterwards, and a missing reason is shown as a damaged file.
        if (!preview.page) {
            self->pdfShown_.reset();
            self->pdfRenderer_.reset();
            self->showOnlyByName(filename, pdfProblemNote(preview.problem.value_or(attachments::PdfProblem::damaged)));
            co_return;
        }
        const auto& image = *preview.page;
        // The pixels are copied into reference-counted bytes that the texture holds on to, because
        // preview dies with this coroutine. The stride is passed along since a row may be longer
        // than its visible pixels.
        auto bytes = Glib::Bytes::create(image.pixels.data(), image.pixels.size());
        // Cairo's ARGB32 is the memory texture's default format.
        self->pdfPicture_.set_paintable(Glib::wrap(gdk_memory_texture_new(
            image.width, image.height, GDK_MEMORY_DEFAULT, bytes->gobj(), static_cast<gsize>(image.stride))));
        self->pdfPageCount_ = preview.pageCount;
        // Keeps the label and buttons within the document: index 7 of 5 pages becomes 4 and reads
        // "Page 5 of 5". Index 2 reads "Page 3 of 5" and leaves both buttons on.
        self->pdfPage_ = std::clamp(pageIndex, 0, preview.pageCount - 1);
        self->pdfShown_ = self->pdfPage_;
        self->pdfPosition_.set_text("Page " + std::to_string(self->pdfPage_ + 1) + " of " +
                                    std::to_string(preview.pageCount));
        self->previousPdfPage_.set_sensitive(self->pdfPage_ > 0);
        self->nextPdfPage_.set_sensitive(self->pdfPage_ + 1 < preview.pageCount);
        self->stack_.set_visible_child("pdf");
    };
    // Kept in pictureTask_ so that showing another file, hiding the window or destroying it can
    // stop the drawing.
    pictureTask_ =
        spawn(scheduler_, load(lifetime_.token(), this, pdfRenderer_, page.file, page.filename, pageIndex));
}

}  // namespace nalvo::ui
