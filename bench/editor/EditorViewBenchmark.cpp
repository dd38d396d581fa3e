// The compose body on screen with a long message: a keystroke until the view shows it,
// and bold over the whole text, against an unadorned Gtk::TextView holding the same
// text in the same run. A keystroke counts the handling of the key (the body model,
// the mirrored buffer and the write-back of the body) plus the work of the frame that
// shows it (layout and paint, from the frame clock), never the wait for that frame.
//
// Then the compose form with a pasted HTML body of 50 KB and of 500 KB: a key typed at
// the end until its frame is painted and the idle work it queued is done, counted as
// the main thread's CPU time: the wait for the frame is left out, work the key leaves
// for later is counted. Goals: p95 at most 16 ms at 500 KB, and at most 1.5 times the
// p95 at 50 KB. The same at 500 KB with each key the first of a new undo step (the
// typing burst broken before it), as the first key after a pause or a caret move.
//
// Run under a display: nalvo-bench-editor-view [paragraph count] (default 2000).

#include "../ui/BenchHome.h"
#include "app/AdwaitaApplication.h"
#include "base/GLibScheduler.h"
#include "editor/ComposeFonts.h"
#include "editor/HTMLImport.h"
#include "editor/MarkdownFormatting.h"
#include "ui/compose/ComposeForm.h"
#include "ui/editor/RichTextEditor.h"

#include "SampleBody.h"

#include <adwaita.h>
#include <gtkmm/init.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using SteadyClock = std::chrono::steady_clock;
using namespace nalvo;

namespace {

double ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Frame work of the window: the time from the frame clock's before-paint to its
// after-paint, for the frame after a change.
class FrameWatch {
public:
    explicit FrameWatch(Gtk::Window& window)
        : clock_(GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()))))) {
        before_ = g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, FrameWatch* self) {
                                       self->start_ = SteadyClock::now();
                                   }),
                                   this);
        after_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameWatch* self) {
                                      self->work_ = SteadyClock::now() - self->start_;
                                      ++self->frames_;
                                  }),
                                  this);
    }
    ~FrameWatch() {
        // A window that went first took its clock's handlers with it.
        for (gulong id : {before_, after_}) {
            if (g_signal_handler_is_connected(clock_, id)) g_signal_handler_disconnect(clock_, id);
        }
        g_object_unref(clock_);
    }
    // Waits for the next painted frame and answers its work.
    SteadyClock::duration nextFrame(Gtk::Widget& changed) {
        changed.queue_draw();
        const int seen = frames_;
        const auto limit = SteadyClock::now() + std::chrono::seconds(5);
        while (frames_ == seen && SteadyClock::now() < limit) g_main_context_iteration(nullptr, TRUE);
        return work_;
    }

private:
    GdkFrameClock* clock_;
    gulong before_ = 0, after_ = 0;
    SteadyClock::time_point start_;
    SteadyClock::duration work_{};
    int frames_ = 0;
};

void settle(int turns = 50) {
    for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
}

std::unique_ptr<Gtk::Window> showWindow(Gtk::Widget& child) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(800, 600);
    window->set_child(child);
    window->present();
    const auto limit = SteadyClock::now() + std::chrono::seconds(10);
    while ((!window->get_mapped() || child.get_width() == 0) && SteadyClock::now() < limit) g_main_context_iteration(nullptr, TRUE);
    settle();
    return window;
}

struct Figures {
    double p50 = 0, p95 = 0, max = 0;
};

Figures percentiles(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))]; };
    return {at(0.5), at(0.95), values.back()};
}

// Types `count` characters at the caret, one frame each.
Figures typeKeys(Gtk::Window& window, Gtk::TextView& view, int count) {
    FrameWatch frames(window);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.gobj());
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = SteadyClock::now();
        // What the input method's commit does with a typed key.
        gtk_text_buffer_begin_user_action(buffer);
        gtk_text_buffer_insert_interactive_at_cursor(buffer, i % 7 == 6 ? " " : "a", 1, TRUE);
        gtk_text_buffer_end_user_action(buffer);
        const auto handled = SteadyClock::now() - start;
        times.push_back(ms(handled + frames.nextFrame(view)));
    }
    return percentiles(times);
}

std::string longBody(int paragraphs, bool formatted) {
    if (formatted) return markdownSampleBody(paragraphs);
    std::string source;
    for (int i = 0; i < paragraphs; ++i) {
        source += "Plain paragraph " + std::to_string(i) + " of a long message, with enough words to wrap once or twice.\n";
    }
    return source;
}

void placeCaret(Gtk::TextView& view, int line) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.gobj());
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(buffer, &at, line);
    gtk_text_iter_forward_to_line_end(&at);
    gtk_text_buffer_place_cursor(buffer, &at);
    settle();
}

// A rich HTML body of about `bytes` bytes, as a message pasted from a web page.
std::string htmlBody(std::size_t bytes) {
    std::string html;
    for (int i = 0; html.size() < bytes; ++i) {
        switch (i % 4) {
            case 0:
                html += "<p>Some <b>bold</b> words, <i>italic</i> ones and a <a href=\"https://example.org/" +
                        std::to_string(i) + "\">link</a> in paragraph " + std::to_string(i) + ".</p>";
                break;
            case 1: html += "<ul><li>a bullet with <code>code</code> in it</li></ul>"; break;
            case 2: html += "<blockquote>a quoted line of plain text that goes on for a while</blockquote>"; break;
            default: html += "<p>plain paragraph text without any formatting at all, long enough to wrap.</p>"; break;
        }
    }
    return html;
}

double threadCPUms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The compose form with the body pasted in, `keys` characters typed at its end; with
// `newStepEachKey` every key starts an undo step of its own.
Figures typeAtEndOfPastedBody(state::AppState& state, std::size_t bytes, int keys, bool newStepEachKey = false) {
    state::ComposeDraft draft;
    draft.id = UUID::random();
    state.compose().openComposeWindow(draft);
    auto* form = Gtk::make_managed<ui::ComposeForm>(state, draft);
    auto window = showWindow(*form);
    form->attachToWindow(*window);
    auto& text = form->editor().text();
    const auto pasted = editor::HTMLImport::attributedStringFromHTML(htmlBody(bytes), *editor::FontCatalog::shared(), false);
    if (!pasted) return {};
    text.paste(*pasted);
    settle();
    // What was pasted is in the draft before typing starts, as after a save.
    (void)form->draft();
    form->editor().view().grab_focus();
    text.setSelectedRange({text.text().length(), 0});
    settle();

    FrameWatch frames(*window);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(form->editor().view().gobj());
    std::vector<double> times;
    for (int i = 0; i < keys; ++i) {
        if (newStepEachKey) text.breakUndoCoalescing();
        const double start = threadCPUms();
        gtk_text_buffer_begin_user_action(buffer);
        gtk_text_buffer_insert_interactive_at_cursor(buffer, i % 7 == 6 ? " " : "a", 1, TRUE);
        gtk_text_buffer_end_user_action(buffer);
        frames.nextFrame(form->editor().view());
        // The idle work the key left behind, until the main loop has nothing to do.
        const auto limit = SteadyClock::now() + std::chrono::seconds(30);
        while (g_main_context_pending(nullptr) && SteadyClock::now() < limit) g_main_context_iteration(nullptr, FALSE);
        times.push_back(threadCPUms() - start);
    }
    state.compose().closeCompose(draft.id);
    window.reset();
    settle();
    return percentiles(times);
}

void composeBodyCase() {
    char pattern[] = "/tmp/nalvo-bench-editor-view.XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    {
        GLibScheduler scheduler;
        app::ProgramServices services(scheduler, offlineSetup(home, std::nullopt));
        const int keys = 60;
        const Figures small = typeAtEndOfPastedBody(services.state(), 50 * 1024, keys);
        const Figures large = typeAtEndOfPastedBody(services.state(), 500 * 1024, keys);
        const Figures firstKeys = typeAtEndOfPastedBody(services.state(), 500 * 1024, keys, true);
        const double growth = small.p95 > 0 ? large.p95 / small.p95 : 0;
        std::printf("compose form, pasted HTML body, %d keys at its end (main-thread CPU, key to painted frame and idle)\n",
                    keys);
        std::printf("  50 KB   p50 %.2f  p95 %.2f  max %.2f ms\n", small.p50, small.p95, small.max);
        std::printf("  500 KB  p50 %.2f  p95 %.2f  max %.2f ms   (goal p95 <= 16 ms: %s)\n", large.p50, large.p95,
                    large.max, large.p95 <= 16 ? "met" : "MISSED");
        std::printf("  growth of p95 from 50 KB to 500 KB: %.2fx   (goal < 1.5x: %s)\n", growth,
                    growth < 1.5 ? "met" : "MISSED");
        std::printf("  500 KB, first key of a new undo step each time  p50 %.2f  p95 %.2f  max %.2f ms\n",
                    firstKeys.p50, firstKeys.p95, firstKeys.max);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
    const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int keys = 200;
    app::AdwaitaApplication::startStandalone();
    composeBodyCase();

    for (const bool formatted : {false, true}) {
        const std::string source = longBody(paragraphs, formatted);
        // Ours.
        auto controller = std::make_shared<editor::RichTextEditorController>();
        auto* editorWidget = Gtk::make_managed<ui::RichTextEditor>(controller);
        editorWidget->setMarkdownShortcuts(true);
        auto ours = showWindow(*editorWidget);
        const auto loadStart = SteadyClock::now();
        editorWidget->text().loadText(
            editor::MarkdownFormatting::attributedString(source, controller->defaultFont, std::nullopt));
        settle();
        const double load = ms(SteadyClock::now() - loadStart);
        placeCaret(editorWidget->view(), 10);
        const Figures typed = typeKeys(*ours, editorWidget->view(), keys);
        FrameWatch frames(*ours);
        const auto selectAll = editor::TextRange{0, editorWidget->text().text().length()};
        editorWidget->text().setSelectedRange(selectAll);
        settle();
        std::vector<double> bold;
        for (int i = 0; i < 6; ++i) {
            const auto start = SteadyClock::now();
            controller->toggleFontTrait(editor::FontTraits::bold);
            const auto handled = SteadyClock::now() - start;
            bold.push_back(ms(handled + frames.nextFrame(editorWidget->view())));
        }
        const Figures boldFigures = percentiles(bold);

        // The yardstick: a bare text view with the same characters and one bold tag.
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        auto* bare = Gtk::make_managed<Gtk::TextView>();
        bare->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        scroller->set_child(*bare);
        auto yardstick = showWindow(*scroller);
        const std::string plain = editorWidget->text().text().utf8();
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(bare->gobj()), plain.data(), int(plain.size()));
        settle();
        placeCaret(*bare, 10);
        const Figures bareTyped = typeKeys(*yardstick, *bare, keys);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(bare->gobj());
        GtkTextTag* boldTag = gtk_text_buffer_create_tag(buffer, nullptr, "weight", PANGO_WEIGHT_BOLD, nullptr);
        FrameWatch bareFrames(*yardstick);
        std::vector<double> bareBold;
        for (int i = 0; i < 6; ++i) {
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            const auto begin = SteadyClock::now();
            if (i % 2 == 0) {
                gtk_text_buffer_apply_tag(buffer, boldTag, &start, &end);
            } else {
                gtk_text_buffer_remove_tag(buffer, boldTag, &start, &end);
            }
            const auto handled = SteadyClock::now() - begin;
            bareBold.push_back(ms(handled + bareFrames.nextFrame(*bare)));
        }
        const Figures bareBoldFigures = percentiles(bareBold);

        std::printf("%s body, %d paragraphs, %d UTF-16 units (load %.1f ms)\n", formatted ? "formatted" : "plain",
                    paragraphs, editorWidget->text().text().length(), load);
        std::printf("  keystroke to view   editor p50 %.2f  p95 %.2f  max %.2f ms | bare TextView p50 %.2f  p95 %.2f ms\n",
                    typed.p50, typed.p95, typed.max, bareTyped.p50, bareTyped.p95);
        std::printf("  bold on everything  editor p50 %.2f  max %.2f ms          | bare TextView p50 %.2f  max %.2f ms\n",
                    boldFigures.p50, boldFigures.max, bareBoldFigures.p50, bareBoldFigures.max);
        std::fflush(stdout);
        yardstick.reset();
        ours.reset();
        settle();
    }
    return 0;
}
