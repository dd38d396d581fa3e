#include "ReadingFixture.h"

#include "ui/reading/MessageSourceView.h"

#include <adwaita.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace nalvo::ui {
namespace {

using test::ui::findByName;

// Checks above every Received header, a base64 text part, a Latin-1 byte in the other part.
const std::string kRaw =
    "Authentication-Results: mx.example.com; spf=pass smtp.mailfrom=example.org; dkim=fail header.d=example.org;"
    " dmarc=none\r\n"
    "Received: from mail.example.org by mx.example.com\r\n"
    "From: Ann <ann@example.org>\r\n"
    "To: me@example.com\r\n"
    "Subject: Re: a/b\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "Message-ID: <source-1@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "SGlkZGVuIGdyZWV0aW5ncyBmcm9tIHRoZSBiYXNlNjQgcGFydA==\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "\r\n"
    "Caf\xe9 at ten. The word needle appears twice: needle.\r\n"
    "--b1--\r\n";

// A message has to be added and synced before it is opened, because the view takes the id of the
// stored message and not the one Gmail knows it by.
class SourceWindow : public testing::ReadingFixture {
protected:
    // Returns without waiting for the load, so callers pump on loadState() before they look at the
    // content. The view titles the same window that shows it.
    MessageSourceView& open(std::optional<UUID> id) {
        view = Gtk::make_managed<MessageSourceView>(state.get(), id);
        window->set_child(*view);
        view->attachToWindow(*window);
        window->present();
        return *view;
    }

    // The clipboard answers through a callback, so the main loop is pumped until the text arrives.
    // A read that has not finished when pump() gives up comes back as an empty string.
    std::string readClipboard() {
        std::optional<std::string> text;
        window->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            text = window->get_clipboard()->read_text_finish(result);
        });
        pump([&] { return text.has_value(); });
        return text.value_or("");
    }

    // Not owned: the view is managed by the window it is a child of, and goes away when that child
    // is replaced or unset or the window is reset in TearDown.
    MessageSourceView* view = nullptr;
};

TEST_F(SourceWindow, ShowsSummaryChecksRawAndDecodedTextCopiesAndSavesTheExactBytes) {
    const auto gmailId = add(kRaw);
    syncInbox();
    auto& source = open(stored(gmailId).id);
    EXPECT_EQ(window->get_title(), "Original Message");
    // Waiting for the end of loading, not for success, lets a failed load stop the wait at once;
    // the next line then prints its failure text instead of a bare timeout.
    ASSERT_TRUE(pump([&] { return source.loadState() != MessageSourceView::LoadState::loading; }));
    ASSERT_EQ(source.loadState(), MessageSourceView::LoadState::loaded) << source.failureText();
    EXPECT_EQ(window->get_title(), "Original: Re: a/b");
    // The colon and the slash of "Re: a/b" each become a hyphen, which leaves a name that is one
    // path component.
    EXPECT_EQ(source.proposedFileName(), "Re- a-b.eml");

    for (const char* row : {"From", "To", "Date", "Message-ID"})
        EXPECT_NE(findByName(source, std::string("source-summary-") + row), nullptr) << row;
    auto* checks = findByName(source, "source-checks");
    ASSERT_NE(checks, nullptr);
    std::vector<std::string> badges;
    // The style class carries the verdict. A badge with neither the good nor the neutral class
    // counts as bad here, so a badge that lost its class would show up as a mismatch.
    for (auto* badge = checks->get_first_child(); badge; badge = badge->get_next_sibling())
        badges.push_back(badge->get_tooltip_text() + (badge->has_css_class("nalvo-check-good")      ? " good"
                                                      : badge->has_css_class("nalvo-check-neutral") ? " neutral"
                                                                                                    : " bad"));
    EXPECT_EQ(badges, (std::vector<std::string>{"SPF pass good", "DKIM fail bad", "DMARC none neutral"}));

    // Raw first: the base64 stays encoded; the Latin-1 byte reads as é.
    EXPECT_EQ(source.textViewText(), source.displayedText());
    EXPECT_NE(source.textViewText().find("SGlkZGVu"), std::string::npos);
    EXPECT_NE(source.textViewText().find("Café"), std::string::npos);
    // Decoding is put off until the decoded text is first asked for; showing the raw form must not
    // trigger it.
    EXPECT_FALSE(source.decodedWasComputed());
    source.setShowsDecoded(true);
    EXPECT_NE(source.textViewText().find("Hidden greetings from the base64 part"), std::string::npos);
    source.copyAll();
    // Copying follows the form on screen: the decoded text here, the raw text further down.
    EXPECT_EQ(readClipboard(), source.displayedText());

    // Saving writes the delivered bytes, though the decoded text is shown.
    const auto path = dir.path() / "saved.eml";
    EXPECT_EQ(source.saveTo(path), std::nullopt);
    std::ifstream in(path, std::ios::binary);
    // The Latin-1 byte 0xE9 and the CRLF line ends make this strict: a save that went through the
    // displayed UTF-8 text would write é as two bytes and fail the comparison.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kRaw);
    // saveTo() returns a value on failure and nullopt on success. It does not create the folder it
    // is given.
    EXPECT_TRUE(source.saveTo(dir.path() / "missing-folder" / "x.eml").has_value());

    test::ui::waitForFrames(*window);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "source-window-decoded").empty());
    source.setShowsDecoded(false);
    EXPECT_NE(source.textViewText().find("SGlkZGVu"), std::string::npos);
    source.copyAll();
    EXPECT_EQ(readClipboard(), source.displayedText());

    source.setWrapsLines(false);
    // Unwrapped lines can be wider than the window, so they need the horizontal scrollbar; wrapped
    // ones never do.
    EXPECT_EQ(source.scroller().property_hscrollbar_policy().get_value() == Gtk::PolicyType::AUTOMATIC, true);
    source.setWrapsLines(true);
    EXPECT_EQ(source.scroller().property_hscrollbar_policy().get_value() == Gtk::PolicyType::NEVER, true);
    test::ui::waitForFrames(*window);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "source-window-raw").empty());
}

// At the window's first size the title shows whole beside the commands, and at any
// width it ends before them.
TEST_F(SourceWindow, TheTitleShowsWholeBesideTheCommands) {
    std::string raw = kRaw;
    // 16 is the length of "Subject: Re: a/b", so the line end after it stays and the headers below
    // remain intact.
    raw.replace(raw.find("Subject: Re: a/b"), 16, "Subject: Budget for the spring trip");
    const auto gmailId = add(raw);
    syncInbox();
    window->set_default_size(820, 680);  // as the window first opens
    auto& source = open(stored(gmailId).id);
    ASSERT_TRUE(pump([&] { return source.loadState() == MessageSourceView::LoadState::loaded; }));
    const std::string title = "Original: Budget for the spring trip";
    ASSERT_EQ(window->get_title().raw(), title);
    auto* bar = window->get_titlebar();
    ASSERT_NE(bar, nullptr);
    // The label in the bar that shows the title.
    const auto titleLabel = [&]() -> Gtk::Label* {
        // Walks the widget tree with an explicit stack. Besides the text, the label has to be
        // mapped, which passes over one that holds the title but is not on screen.
        std::vector<Gtk::Widget*> pending{bar};
        while (!pending.empty()) {
            auto* at = pending.back();
            pending.pop_back();
            if (auto* label = dynamic_cast<Gtk::Label*>(at); label && label->get_text().raw() == title && label->get_mapped())
                return label;
            for (auto* child = at->get_first_child(); child; child = child->get_next_sibling()) pending.push_back(child);
        }
        return nullptr;
    };
    auto* commands = findByName(*bar, "source-view-picker");
    ASSERT_NE(commands, nullptr);
    // Measured in the bar's coordinates, so the edges of the label and of the commands can be
    // compared directly.
    const auto bounds = [&](Gtk::Widget& widget) {
        graphene_rect_t rect;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), bar->gobj(), &rect));
        return rect;
    };
    for (const int width : {820, 640}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(test::ui::resizeThroughServer(*window, width, 680));
        Gtk::Label* label = nullptr;
        // The label is looked up anew at each width, as the bar may show the title in another
        // label after a resize. A width above zero means it has been laid out.
        ASSERT_TRUE(pump([&] { return (label = titleLabel()) != nullptr && label->get_width() > 0; }));
        test::ui::waitForFrames(*window);
        for (const bool dark : {false, true}) {
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                               dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
            test::ui::waitForFrames(*window, 4);
            EXPECT_FALSE(test::ui::saveScreenshot(*window, "source-window-title-" + std::to_string(width) +
                                                               (dark ? "-dark" : "-light")).empty());
        }
        // The style manager is shared by the whole process, so a forced scheme would carry over
        // into later tests.
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
        const auto shown = bounds(*label);
        // Half a pixel is allowed for fractional bounds.
        EXPECT_LE(shown.origin.x + shown.size.width, bounds(*commands).origin.x + 0.5);
        // At 640 the title may be shortened with an ellipsis, as long as it ends before the
        // commands.
        if (width == 820) {
            EXPECT_FALSE(pango_layout_is_ellipsized(label->get_layout()->gobj())) << shown.size.width;
        }
    }
}

TEST_F(SourceWindow, FindKeysReachTheFindBarFromAnywhereInTheWindow) {
    const auto gmailId = add(kRaw);
    syncInbox();
    auto& source = open(stored(gmailId).id);
    ASSERT_TRUE(pump([&] { return source.loadState() == MessageSourceView::LoadState::loaded; }));
    // Focus starts on a control outside the find bar, so the shortcut has to work for the window
    // as a whole.
    findByName(*window, "source-wrap")->grab_focus();
    ASSERT_TRUE(test::ui::pressKeys(*window, "ctrl+f"));
    ASSERT_TRUE(pump([&] { return source.findShown(); }));
    source.setFindText("needle");
    ASSERT_TRUE(pump([&] { return source.selectedText() == "needle"; }));
    // The offsets tell the two matches apart, since both select the same word.
    const int first = source.selectionStartOffset();
    findByName(*window, "source-wrap")->grab_focus();
    ASSERT_TRUE(test::ui::pressKeys(*window, "ctrl+g"));
    ASSERT_TRUE(pump([&] { return source.selectionStartOffset() > first; }));
    const int second = source.selectionStartOffset();
    EXPECT_EQ(source.selectedText(), "needle");
    ASSERT_TRUE(test::ui::pressKeys(*window, "ctrl+shift+g"));
    ASSERT_TRUE(pump([&] { return source.selectionStartOffset() == first; }));
    ASSERT_TRUE(test::ui::pressKeys(*window, "ctrl+shift+g"));  // wraps around to the last
    ASSERT_TRUE(pump([&] { return source.selectionStartOffset() == second; }));
}

TEST_F(SourceWindow, AWindowClosedWhileTheMessageLoadsIsLeftAlone) {
    const auto gmailId = add(kRaw);
    syncInbox();
    // Set after the sync, so that only the load is slowed and is still under way when the titled
    // window closes.
    server.setLatency(std::chrono::milliseconds(300));
    // The view is shown in one window and titles another, which closes first.
    auto titled = std::make_unique<Gtk::Window>();
    // Built by hand because open() would show and title the same window.
    view = Gtk::make_managed<MessageSourceView>(state.get(), stored(gmailId).id);
    auto& source = *view;
    window->set_child(source);
    source.attachToWindow(*titled);
    window->present();
    titled.reset();
    ASSERT_TRUE(pump([&] { return source.loadState() != MessageSourceView::LoadState::loading; }));
    EXPECT_EQ(source.loadState(), MessageSourceView::LoadState::loaded) << source.failureText();
}

TEST_F(SourceWindow, FailuresShowTheirSentence) {
    auto& none = open(std::nullopt);
    // With no id the view has failed by the time open() returns, so nothing is pumped.
    EXPECT_EQ(none.loadState(), MessageSourceView::LoadState::failed);
    EXPECT_EQ(none.failureText(), "No message was given.");
    // Lets go of the first view, which must not be used through its reference after this.
    window->unset_child();

    auto& unknown = open(UUID::random());
    ASSERT_TRUE(pump([&] { return unknown.loadState() != MessageSourceView::LoadState::loading; }));
    EXPECT_EQ(unknown.loadState(), MessageSourceView::LoadState::failed);
    EXPECT_EQ(unknown.failureText(), state::ReadingState::sourceNotStoredText);
    // No subject was loaded, so the title stays at its initial text.
    EXPECT_EQ(window->get_title(), "Original Message");
}

}  // namespace
}  // namespace nalvo::ui
