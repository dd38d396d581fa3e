/*
 * Runs attachment lists inside a real message section, from a mail placed on the test server to
 * the chips, saved files and preview window. A test builds a raw MIME message, adds and syncs it,
 * and lets the fixture show the section until its list exists. Clicks are emitted as signals on
 * the chips, after which the main loop is pumped until the download, save or drawing has finished.
 * Preferences decide whether a click previews or opens, and they are set before the section is
 * built where the first click depends on them. The PDF tests also follow the separate process that
 * draws the pages.
 */
#include "ui/attachments/AttachmentChip.h"
#include "ui/attachments/AttachmentImagePreview.h"
#include "ui/attachments/AttachmentListView.h"
#include "ui/reading/ThreadMessageSection.h"

#include "base/Base64.h"
#include "support/ProcessWatch.h"
#include "support/SolidPicture.h"
#include "support/PropertyWriter.h"
#include "support/SamplePdf.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/reading/ReadingFixture.h"

#include <gtkmm/scrolledwindow.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace nalvo::ui::testing {
namespace {

namespace fs = std::filesystem;
using test::ui::findByName;

using test::processExists;
using test::residentBytes;

// Green and blue are fixed, so pictures made here differ in size and in their red value alone.
std::string pngBytes(int width, int height, std::uint8_t red) { return test::solidPNG(width, height, red, 90, 160); }

// Takes the property by reference and moves the value in; the writer helper does the actual
// setting, so a test can change a preference without going through the settings interface.
template <class P, class V>
void setPreference(P& property, V value) {
    state::PropertyWriter::set(property, std::move(value));
}

// Reads in binary mode so that line ends and zero bytes survive the comparison. A file that cannot
// be opened gives an empty string, which is why the caller checks first that the file exists.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One MIME part of a test message, with its bytes still unencoded. The content ID decides the
// disposition: empty makes an attachment, anything else an inline part that the HTML can refer to
// by "cid:".
struct Part {
    std::string type;
    std::string name;
    std::string bytes;
    std::string contentID;  // inline when set
};

// An HTML message showing one inline picture, with three attachments after it.
std::string messageWith(const std::vector<Part>& parts) {
    std::string raw =
        "From: Ann Lee <ann@example.org>\r\nTo: me@example.com\r\nSubject: The files\r\n"
        "Message-ID: <files@example.org>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
        "<p>Here they are.</p><img src=\"cid:logo@example.org\">\r\n";
    for (const Part& part : parts) {
        raw += "--b\r\nContent-Type: " + part.type + "\r\n";
        if (!part.contentID.empty())
            raw += "Content-ID: <" + part.contentID + ">\r\nContent-Disposition: inline; filename=\"" + part.name +
                   "\"\r\n";
        else
            raw += "Content-Disposition: attachment; filename=\"" + part.name + "\"\r\n";
        // Base64 keeps picture and PDF bytes from being mistaken for line ends or for the
        // boundary.
        raw += "Content-Transfer-Encoding: base64\r\n\r\n" + encodeBase64(part.bytes) + "\r\n";
    }
    return raw + "--b--\r\n";
}

// Shows a message section in the reading window and hands out its attachment list. The section is
// a managed widget owned by its parent, so the pointer kept here merely observes it and changes
// with each call of showSection.
class AttachmentListViewTest : public ReadingFixture {
protected:
    // GTK has to be started before the base fixture sets up its widgets, and the server can be
    // configured once that setup has run. The preview cache is reached through a static call and
    // so outlives a test; emptying it keeps one test's pictures out of the next.
    void SetUp() override {
        startGtk();
        setDark(false);
        ReadingFixture::SetUp();
        AttachmentImagePreview::clearCache();
        // Gmail hands every attachment out by id, as it does for all but tiny parts.
        server.model().setAttachmentThreshold(0);
    }

    // The section of the message, shown, with its body and attachment list loaded.
    AttachmentListView& showSection(const std::string& gmailID) {
        section = Gtk::make_managed<ThreadMessageSection>(*state, readingWebLayer(), stored(gmailID), true, [] {});
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_child(*section);
        window->set_child(*scroller);
        window->present();
        // The body and the list arrive asynchronously, so both are awaited. A fatal ASSERT is not
        // possible here, because it returns without a value and this function returns a reference.
        EXPECT_TRUE(pump([&] { return section->hasBodyLoaded() && findByName(*section, "attachment-list"); }));
        return *static_cast<AttachmentListView*>(findByName(*section, "attachment-list"));
    }

    // The chip of a file, wherever the list puts it.
    static AttachmentChip& chipNamed(AttachmentListView& list, const std::string& name) {
        // The loop needs no end condition: the list throws std::out_of_range for an index past its
        // last chip, so a name that is not listed ends the search with an exception.
        for (std::size_t index = 0;; ++index)
            if (list.chip(index).filename() == name) return list.chip(index);
    }

    // Part 0 is the inline logo and parts 1 to 3 are the attachments, so expected bytes are taken
    // from parts[1] onwards. The text file's name holds ":" and "?", which the saving test expects
    // to be replaced.
    const std::vector<Part> parts{
        {"image/png", "logo.png", pngBytes(32, 32, 10), "logo@example.org"},
        {"application/pdf", "Report 2024.pdf", "%PDF-1.4 not much of a document", ""},
        {"image/png", "photo.png", pngBytes(640, 360, 200), ""},
        {"text/plain", "notes: draft?.txt", "first line\nsecond line\n", ""},
    };
    ThreadMessageSection* section = nullptr;
};

TEST_F(AttachmentListViewTest, ListsTheAttachmentsButNotTheInlinePicture) {
    setPreference(state->preferences().showImageAttachmentPreviews, true);
    const auto id = add(messageWith(parts));
    syncInbox();
    AttachmentListView& list = showSection(id);

    // Four parts were sent, but the logo is inline, so indices 0 to 2 are valid and 3 must throw.
    ASSERT_NO_THROW(list.chip(2));
    EXPECT_THROW(list.chip(3), std::out_of_range);
    EXPECT_EQ(chipNamed(list, "Report 2024.pdf").badgeText(), "PDF");
    EXPECT_EQ(chipNamed(list, "photo.png").badgeText(), "IMG");
    EXPECT_EQ(chipNamed(list, "notes: draft?.txt").badgeText(), "TXT");
    EXPECT_TRUE(std::string(list.summary().get_text()).starts_with("\u00B7 3 files \u00B7 "));
    EXPECT_EQ(list.downloadAllButton().get_tooltip_text(), "Save all 3 attachments to a folder");

    // Only the attached photo is previewed, and it shows once its bytes arrive.
    auto* preview = findByName(list.previews(), "attachment-image-preview");
    ASSERT_NE(preview, nullptr);
    // Having no sibling proves that this preview is the single one; the logo, also a PNG, must not
    // produce a second.
    EXPECT_EQ(preview->get_next_sibling(), nullptr);
    ASSERT_TRUE(pump([&] { return static_cast<AttachmentImagePreview*>(preview)->phase() ==
                                  AttachmentImagePreview::Phase::shown; }));
    // Gives the picture more room than its 640 x 360 pixels, so that the width limit comes from
    // the picture and not from a narrow window.
    window->set_default_size(900, 900);
    waitFrames(*window, 3);
    // Never wider than the picture itself; never taller than 480.
    auto& picture = static_cast<AttachmentImagePreview*>(preview)->picture();
    EXPECT_LE(picture.get_width(), 640);
    EXPECT_LE(picture.get_height(), 480);
    screenshotLightAndDark(*window, "attachment-list-with-preview");

    // Turning the previews off takes them away; the chips stay.
    setPreference(state->preferences().showImageAttachmentPreviews, false);
    EXPECT_EQ(findByName(list.previews(), "attachment-image-preview"), nullptr);
    EXPECT_NO_THROW(chipNamed(list, "photo.png"));
}

TEST_F(AttachmentListViewTest, DownloadAllSavesEveryFileUnderACleanNameWithoutExecuteBits) {
    // The button and the status message name the folder by its last path component, "Saved files",
    // not by its full path.
    const fs::path folder = dir.path() / "Saved files";
    setPreference(state->preferences().saveAttachmentsToFolder, true);
    setPreference(state->preferences().attachmentSaveFolder, folder);
    const auto id = add(messageWith(parts));
    syncInbox();
    AttachmentListView& list = showSection(id);
    EXPECT_EQ(list.downloadAllButton().get_tooltip_text(), "Save all 3 attachments to Saved files");

    // Emitting "clicked" runs the handler at once. The checks that follow come before the main
    // loop is pumped, so they prove that the saving state is set in the handler itself and not
    // when the first file arrives.
    g_signal_emit_by_name(list.downloadAllButton().gobj(), "clicked");
    EXPECT_TRUE(list.isSavingAll());
    EXPECT_TRUE(list.savingAllSpinner().get_visible());
    EXPECT_FALSE(list.downloadAllButton().get_visible());
    ASSERT_TRUE(pump([&] { return !list.isSavingAll(); }));
    EXPECT_TRUE(list.downloadAllButton().get_visible());

    struct Saved {
        const char* name;
        std::string bytes;
    };
    // Characters that are awkward in file names turn into "_" one for one while spaces stay:
    // "notes: draft?.txt" becomes "notes_ draft_.txt". The bytes must equal what was put into the
    // mail.
    const Saved saved[] = {
        {"Report 2024.pdf", parts[1].bytes},
        {"photo.png", parts[2].bytes},
        {"notes_ draft_.txt", parts[3].bytes},
    };
    for (const Saved& file : saved) {
        SCOPED_TRACE(file.name);
        const fs::path path = folder / file.name;
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(contents(path), file.bytes);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0111, 0u);  // never executable
        EXPECT_EQ(info.st_mode & 0022, 0u);  // nobody else may change it
    }
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Saved 3 attachments to Saved files");
}

TEST_F(AttachmentListViewTest, ThePreviewWindowPagesThroughAllCopiesInListOrder) {
    const auto id = add(messageWith(parts));
    syncInbox();
    AttachmentListView& list = showSection(id);

    // The list's order: the window pages in it whichever file is previewed first.
    std::vector<std::string> order;
    for (std::size_t index = 0; index < 3; ++index) order.push_back(list.chip(index).filename());
    // If the photo were missing, std::find would return the end and the index would be 3, which
    // the next assertion catches before it is used on the list.
    const std::size_t photo = std::find(order.begin(), order.end(), "photo.png") - order.begin();
    ASSERT_LT(photo, 3u);
    const std::size_t other = photo == 0 ? 1 : 0;

    // A click on the photo previews it; while it spins a click on another chip
    // does nothing and "Download All" waits.
    list.chip(photo).signalActivate().emit();
    // Checked without pumping: the click marks the chip as loading straight away, and that mark is
    // what blocks the other chip and the button.
    EXPECT_TRUE(list.chip(photo).isLoading());
    list.chip(other).signalActivate().emit();
    EXPECT_FALSE(list.chip(other).isLoading());
    EXPECT_FALSE(list.downloadAllButton().get_sensitive());

    // The others are prepared after it, and the window pages in list order.
    ASSERT_TRUE(pump([&] { return list.preparedPreviews().size() == 3; }));
    AttachmentPreviewWindow* preview = list.previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->get_visible());
    EXPECT_FALSE(list.chip(photo).isLoading());
    EXPECT_TRUE(list.downloadAllButton().get_sensitive());
    ASSERT_EQ(preview->pages().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) EXPECT_EQ(preview->pages()[index].filename, order[index]);
    // The index counts from 0 and the text from 1, so a photo at index 1 reads "2 of 3".
    EXPECT_EQ(preview->currentIndex(), std::optional<std::size_t>(photo));
    EXPECT_EQ(preview->positionText(), std::to_string(photo + 1) + " of 3");
    ASSERT_TRUE(pump([&] { return preview->isPictureShown(); }));
    waitFrames(*preview, 3);
    screenshotLightAndDark(*preview, "attachment-preview-picture");

    // Paging: every page shows its kind; the ends stay where they are.
    while (preview->currentIndex() != std::optional<std::size_t>(0)) preview->showPrevious();
    // The loop above has already reached the first page; one more step back must leave it there.
    preview->showPrevious();
    EXPECT_EQ(preview->positionText(), "1 of 3");
    // showNext runs after every pass, the last included, so it is called once while page 3 is
    // already shown. The "3 of 3" after the loop therefore also proves that paging does not wrap
    // round.
    for (std::size_t index = 0; index < 3; ++index, preview->showNext()) {
        SCOPED_TRACE(order[index]);
        if (order[index] == "notes: draft?.txt") {
            EXPECT_EQ(preview->shownText(), "first line\nsecond line\n");
        } else if (order[index] == "Report 2024.pdf") {
            EXPECT_EQ(preview->shownKind(), attachments::PreviewKind::pdf);
            // Only a header: said, with the way to open it elsewhere.
            ASSERT_TRUE(pump([&] { return preview->noteText() == "This PDF cannot be shown."; }));
            waitFrames(*preview, 3);
            screenshotLightAndDark(*preview, "attachment-preview-by-name");
        }
    }
    EXPECT_EQ(preview->positionText(), "3 of 3");

    // The copies stay private to the user.
    for (const auto& page : preview->pages()) {
        SCOPED_TRACE(page.filename);
        struct stat info {};
        ASSERT_EQ(::stat(page.file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u);
    }

    // Escape closes the window; a second preview opens it again at once.
    ASSERT_TRUE(test::ui::pressKeys(*preview, "Escape"));
    ASSERT_TRUE(pump([&] { return !preview->get_visible(); }));
    list.chip(other).signalActivate().emit();
    // The copies from the first preview are still there, so no download starts and the chip never
    // spins. The same window object is shown again, which is why the old pointer can still be
    // used.
    EXPECT_FALSE(list.chip(other).isLoading());
    EXPECT_TRUE(preview->get_visible());
    EXPECT_EQ(preview->positionText(), std::to_string(other + 1) + " of 3");
}

TEST_F(AttachmentListViewTest, APDFShowsItsPagesAndTheKeysTurnThem) {
    // Three pages in red, green and blue let a pixel tell which one is drawn, and the last is
    // landscape so that fitting is tried both ways. Locked.pdf is sent as application/octet-stream
    // and is still expected to be handled as a PDF.
    const std::vector<Part> pdfs{
        {"image/png", "logo.png", pngBytes(32, 32, 10), "logo@example.org"},
        {"application/pdf", "Minutes.pdf",
         test::samplePdf({{595, 842, 0.8, 0.1, 0.1}, {595, 842, 0.1, 0.6, 0.2}, {842, 595, 0.1, 0.2, 0.8}}), ""},
        {"application/octet-stream", "Locked.pdf", test::lockedPdf(), ""},
    };
    const auto id = add(messageWith(pdfs));
    syncInbox();
    AttachmentListView& list = showSection(id);
    chipNamed(list, "Minutes.pdf").signalActivate().emit();
    // The window does not exist until the first copy is ready, so the pointer is tested before the
    // page is asked for. Page numbers count from 0 here, while the position text counts from 1.
    ASSERT_TRUE(pump([&] { return list.previewWindow() && list.previewWindow()->shownPdfPage() == 0; }));
    AttachmentPreviewWindow& preview = *list.previewWindow();
    EXPECT_EQ(preview.pdfPositionText(), "Page 1 of 3");
    preview.set_default_size(560, 600);
    waitFrames(preview, 3);
    // The page fills the space it is fitted to: its middle is the page's colour.
    const auto colourInTheMiddle = [&] {
        Gtk::Widget& page = preview.pdfPageWidget();
        return test::ui::pixelAt(page, page.get_width() / 2, page.get_height() / 2);
    };
    auto red = colourInTheMiddle();
    // The page was made with 0.8, 0.1, 0.1; the bounds 0.7 and 0.2 leave room for rounding and
    // scaling but still rule out the green and blue pages.
    ASSERT_TRUE(red);
    EXPECT_GT(red->red, 0.7);
    EXPECT_LT(red->green, 0.2);
    screenshotLightAndDark(preview, "attachment-preview-pdf");

    // One process draws the pages of the PDF it was handed once.
    const std::optional<int> drawing = preview.pdfDrawingProcess();
    ASSERT_TRUE(drawing);

    // Page Down turns forward; a second one while that page is drawn does nothing.
    ASSERT_TRUE(test::ui::pressKeys(preview, "Page_Down"));
    ASSERT_TRUE(test::ui::pressKeys(preview, "Page_Down"));
    ASSERT_TRUE(pump([&] { return preview.shownPdfPage() == 1; }));
    waitFrames(preview, 3);
    // Still page 1 after three more frames: the second key press was dropped, not queued for
    // later.
    EXPECT_EQ(preview.shownPdfPage(), 1);
    EXPECT_EQ(preview.pdfPositionText(), "Page 2 of 3");
    // Down turns forward too, Page Up back; the last page stays the last.
    for (const auto& [keys, page] : std::vector<std::pair<std::string, int>>{
             {"Down", 2}, {"Page_Down", 2}, {"Page_Up", 1}, {"Down", 2}}) {
        // Starting from page index 1, the keys lead to 2, stay at 2 because it is the last, go
        // back to 1 and on to 2 again.
        SCOPED_TRACE(keys);
        ASSERT_TRUE(test::ui::pressKeys(preview, keys));
        ASSERT_TRUE(pump([&] { return preview.shownPdfPage() == page; }));
        EXPECT_EQ(preview.pdfPositionText(), "Page " + std::to_string(page + 1) + " of 3");
    }
    waitFrames(preview, 3);
    auto blue = colourInTheMiddle();
    ASSERT_TRUE(blue);
    EXPECT_GT(blue->blue, 0.7);
    // The same process ID after several turns shows that the pages came from one process, not from
    // a new one per page.
    EXPECT_EQ(preview.pdfDrawingProcess(), drawing);
    EXPECT_TRUE(processExists(*drawing));

    // The other file needs a password: said so, with the way to open it elsewhere.
    ASSERT_TRUE(pump([&] { return preview.pages().size() == 2; }));
    // The test does not assume which PDF comes first in the list. If Locked.pdf is at index 1, the
    // key is Right, otherwise Left.
    const bool lockedIsNext = preview.pages()[1].filename == "Locked.pdf";
    ASSERT_TRUE(test::ui::pressKeys(preview, lockedIsNext ? "Right" : "Left"));
    ASSERT_TRUE(pump([&] { return preview.noteText() == "This PDF is protected by a password."; }));
    EXPECT_EQ(preview.shownPdfPage(), std::nullopt);
    // The other PDF's process ended when it left the window.
    ASSERT_TRUE(pump([&] { return !processExists(*drawing); }));
    EXPECT_EQ(preview.pdfDrawingProcess(), std::nullopt);
    waitFrames(preview, 3);
    screenshotLightAndDark(preview, "attachment-preview-pdf-locked");
}

TEST_F(AttachmentListViewTest, APDFThatAsksForTooMuchIsRefusedAndItsDrawingEndsWithTheWindow) {
    // A PDF built to demand excessive work, and whether a drawn page counts as an acceptable end
    // for it besides a refusal.
    struct Hostile {
        std::string name;
        test::HostilePdf kind;
        bool drawable;  // within the limits the library may give up and show what it has
    };
    const std::vector<Hostile> hostile{
        {"Image.pdf", test::HostilePdf::hugeInlineImage, true},
        {"Shading.pdf", test::HostilePdf::bigShading, true},
        {"Forms.pdf", test::HostilePdf::nestedForms, false},
        {"Saves.pdf", test::HostilePdf::nestedSaves, false},
    };
    // Hides the fixture's own parts. The small good file comes first in the message and gets the
    // window open before any of the demanding files is shown.
    std::vector<Part> parts{{"application/pdf", "Fine.pdf", test::samplePdf({{200, 200, 0.1, 0.6, 0.2}}), ""}};
    for (const auto& pdf : hostile) parts.push_back({"application/pdf", pdf.name, test::hostilePdf(pdf.kind), ""});
    const auto id = add(messageWith(parts));
    syncInbox();
    AttachmentListView& list = showSection(id);
    chipNamed(list, "Fine.pdf").signalActivate().emit();
    // Waits for the copies of all five files, so that each later click goes straight to drawing
    // and its loading state can be checked right after the signal.
    ASSERT_TRUE(pump([&] { return list.preparedPreviews().size() == parts.size(); }));
    AttachmentPreviewWindow& preview = *list.previewWindow();
    ASSERT_TRUE(pump([&] { return preview.shownPdfPage() == 0; }));
    // Measured with the window open and one page already drawn, so their memory is part of the
    // baseline and not counted as growth.
    const std::size_t before = residentBytes();

    // Each ends within its limits, drawn or said; none of it weighs on the program.
    for (const auto& pdf : hostile) {
        SCOPED_TRACE(pdf.name);
        chipNamed(list, pdf.name).signalActivate().emit();
        ASSERT_EQ(std::string(preview.get_title()), pdf.name);
        ASSERT_TRUE(preview.isPdfPageLoading());
        ASSERT_TRUE(pump([&] { return !preview.isPdfPageLoading(); }, std::chrono::seconds(60)));
        // A drawable file passes with a page shown. In the other cases the file has to end with no
        // page, the note and no process left.
        if (preview.shownPdfPage() && pdf.drawable) continue;
        EXPECT_EQ(preview.shownPdfPage(), std::nullopt);
        EXPECT_EQ(preview.noteText(), "This PDF cannot be shown.");
        EXPECT_EQ(preview.pdfDrawingProcess(), std::nullopt);
    }
    // Allows 128 * 1024 * 1024 = 134,217,728 bytes of growth over the four files together.
    EXPECT_LT(residentBytes(), before + 128u * 1024 * 1024);
    waitFrames(preview, 3);
    screenshotLightAndDark(preview, "attachment-preview-pdf-refused");

    // Closing the window ends a drawing that is still going on.
    chipNamed(list, "Forms.pdf").signalActivate().emit();
    ASSERT_TRUE(pump([&] { return preview.pdfDrawingProcess().has_value(); }));
    // The ID is copied while the drawing runs, because the window forgets it on closing and the
    // test still has to watch that process disappear.
    const int drawing = *preview.pdfDrawingProcess();
    ASSERT_TRUE(test::ui::pressKeys(preview, "Escape"));
    ASSERT_TRUE(pump([&] { return !preview.get_visible(); }));
    EXPECT_EQ(preview.pdfDrawingProcess(), std::nullopt);
    ASSERT_TRUE(pump([&] { return !processExists(drawing); }));

    // The good one still shows.
    chipNamed(list, "Fine.pdf").signalActivate().emit();
    ASSERT_TRUE(pump([&] { return preview.shownPdfPage() == 0; }));
}

TEST_F(AttachmentListViewTest, WithPreviewOffAClickOpensAndTheMenuHasNoPreview) {
    // Set before the section is built, so the list and its chip menus start out with previews off.
    setPreference(state->preferences().previewComposeAttachments, false);
    const auto id = add(messageWith(parts));
    syncInbox();
    AttachmentListView& list = showSection(id);
    list.chip(0).signalActivate().emit();
    EXPECT_TRUE(list.chip(0).isLoading());
    // The file is still fetched, with the chip spinning meanwhile. Waiting for the end makes the
    // next check meaningful: a preview window would have appeared by then.
    ASSERT_TRUE(pump([&] { return !list.chip(0).isLoading(); }));
    EXPECT_EQ(list.previewWindow(), nullptr);
    EXPECT_FALSE(test::ui::activateAction(list.chip(0), "chip.preview"));
}

}  // namespace
}  // namespace nalvo::ui::testing
