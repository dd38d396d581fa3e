/*
 * Shows the unaltered source of one message in a window, with a summary of headers and check
 * results above a read-only text that can be searched, copied and saved. The constructor builds a
 * stack of loading, failed and loaded pages and starts the load, whose outcome ends in
 * showFailed() or showLoaded(). What the text view holds comes from displayedText(), which picks
 * the raw or the decoded text, while saving writes the raw bytes whichever is shown. loadState_
 * decides the window title and whether the find shortcuts act. Searching goes through a library
 * opened at run time; without it the text still shows, but find() does nothing. attachToWindow()
 * adds the title bar and shortcuts and may come before or after the load ends, since both paths
 * call updateTitle().
 */
#include "ui/reading/MessageSourceView.h"
#include "ui/common/WindowOf.h"

#include "base/DownloadsFolder.h"
#include "gmail/UserFacingError.h"
#include "ui/common/EmptyStateView.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/reading/SourceWindowRules.h"
#include "ui/common/Tooltip.h"

#include <adwaita.h>
#include <dlfcn.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/dialog.h>
#include <giomm/file.h>
#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/spinner.h>

#ifndef NALVO_GTKSOURCEVIEW_SONAME
// Defined only if the build has not set it, so a build can name a different library file.
#define NALVO_GTKSOURCEVIEW_SONAME "libgtksourceview-5.so.0"
#endif

namespace nalvo::ui {

namespace {

// The source view calls we make, taken from the library when the first source window
// opens: linked, it is loaded (with its XML parser) at every start of the program.
#define NALVO_SOURCE_FUNCTIONS(X)                                                                             \
    X(gtk_source_init) X(gtk_source_buffer_new) X(gtk_source_view_new_with_buffer)                            \
    X(gtk_source_search_settings_new) X(gtk_source_search_settings_set_wrap_around)                            \
    X(gtk_source_search_settings_set_search_text) X(gtk_source_search_context_new)                             \
    X(gtk_source_search_context_set_highlight) X(gtk_source_search_context_forward)                            \
    X(gtk_source_search_context_backward)

// One pointer for each function in the list above, typed by decltype from the library's own
// header. decltype does not evaluate its operand, so naming the functions here creates no link
// dependency.
struct SourceLibrary {
#define NALVO_SOURCE_POINTER(name) decltype(&::name) name = nullptr;
    NALVO_SOURCE_FUNCTIONS(NALVO_SOURCE_POINTER)
#undef NALVO_SOURCE_POINTER
};

// Gives either a full set of pointers or an empty one, never a partial set. sourceLibrary() relies
// on this: it tests a single pointer and takes the rest to be there.
SourceLibrary openSourceLibrary() {
    SourceLibrary found;
    // Kept for the process: its types stay registered with GObject.
    void* handle = dlopen(NALVO_GTKSOURCEVIEW_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror() may return null, and a null must not reach the %s of the warning.
        const char* why = dlerror();
        g_warning("The source view library could not be loaded: %s", why ? why : "unknown reason");
        return found;
    }
    bool complete = true;
// Expands to two statements for each name: #name turns the identifier into the string dlsym()
// looks up, and complete turns false, and stays so, once a lookup gives null.
#define NALVO_SOURCE_FIND(name)                                                \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name)); \
    complete = complete && found.name;
    NALVO_SOURCE_FUNCTIONS(NALVO_SOURCE_FIND)
#undef NALVO_SOURCE_FIND
    if (!complete) {
        g_warning("The source view library found lacks functions this program needs");
        // Returns a fresh, empty struct instead of found, which may hold some valid pointers,
        // gtk_source_init among them, and would then pass for a usable library.
        return SourceLibrary{};
    }
    // The library has to be initialised before its other functions are used. The static in
    // sourceLibrary() makes this run once.
    found.gtk_source_init();
    return found;
}

// Null without the library: the source is then shown in a plain text view.
const SourceLibrary* sourceLibrary() {
    // The first call opens the library and later calls reuse the result. A failure is kept too, so
    // the load is not tried again, nor its warning repeated, until the program restarts.
    static const SourceLibrary library = openSourceLibrary();
    return library.gtk_source_init ? &library : nullptr;
}

// A title-bar command shows its symbol; its name is its tooltip and what a screen
// reader says. Labelled, the commands left the title a few letters.
void showAsSymbol(Gtk::Button& button, const std::string& label, const std::string& symbol) {
    button.set_icon_name(iconNameForSymbol(symbol));
    // The property list is variadic, and -1 marks its end.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

}  // namespace

// Builds the pages and the commands before it starts the load, because startLoad() can fail at
// once and then uses the stack, the failure page and the commands.
MessageSourceView::MessageSourceView(state::AppState* state, std::optional<UUID> messageID)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), messageID_(messageID) {
    const SourceLibrary* source = sourceLibrary();
    set_name("message-source-view");
    set_size_request(520, 360);

    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    auto* loadingLabel = Gtk::make_managed<Gtk::Label>("Loading original…");
    loadingLabel->add_css_class("dim-label");
    loading_.append(*spinner);
    loading_.append(*loadingLabel);
    loading_.set_halign(Gtk::Align::CENTER);
    loading_.set_valign(Gtk::Align::CENTER);
    loading_.set_name("source-loading");
    stack_.add(loading_, "loading");
    failed_ = Gtk::make_managed<EmptyStateView>("Could not load the original", "exclamationmark.triangle", "");
    failed_->set_name("source-failed");
    stack_.add(*failed_, "failed");

    summary_.set_name("source-summary");
    summary_.add_css_class("nalvo-source-summary");
    summary_.add_css_class("nalvo-callout");
    summary_.set_column_spacing(10);
    summary_.set_row_spacing(4);
    loaded_.append(summary_);
    loaded_.append(*Gtk::make_managed<Gtk::Separator>());
    searchEntry_.set_name("source-find-entry");
    searchEntry_.set_hexpand(true);
    searchBar_.set_child(searchEntry_);
    searchBar_.connect_entry(searchEntry_);
    searchBar_.set_show_close_button(true);
    searchBar_.set_name("source-find-bar");
    loaded_.append(searchBar_);

    // Either branch leaves buffer_ with a reference owned by this object, released in the
    // destructor; the text view takes its own. A source view is also a GtkTextView and its buffer
    // a GtkTextBuffer, so the code below treats both branches alike.
    if (source) {
        auto* buffer = source->gtk_source_buffer_new(nullptr);
        buffer_ = GTK_TEXT_BUFFER(buffer);
        textView_ = source->gtk_source_view_new_with_buffer(buffer);
    } else {
        buffer_ = gtk_text_buffer_new(nullptr);
        textView_ = gtk_text_view_new_with_buffer(buffer_);
    }
    gtk_widget_set_name(textView_, "source-text");
    gtk_text_view_set_editable(GTK_TEXT_VIEW(textView_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(textView_), TRUE);
    gtk_widget_add_css_class(textView_, "nalvo-source-text");
    for (auto set : {gtk_text_view_set_left_margin, gtk_text_view_set_right_margin, gtk_text_view_set_top_margin,
                     gtk_text_view_set_bottom_margin})
        set(GTK_TEXT_VIEW(textView_), 8);
    // Without the library, searchSettings_ and searchContext_ stay null, which is what
    // setSearchText() and find() test before they call into it.
    if (source) {
        searchSettings_ = source->gtk_source_search_settings_new();
        source->gtk_source_search_settings_set_wrap_around(searchSettings_, TRUE);
        searchContext_ = source->gtk_source_search_context_new(reinterpret_cast<GtkSourceBuffer*>(buffer_), searchSettings_);
        source->gtk_source_search_context_set_highlight(searchContext_, TRUE);
    }
    scroller_.set_child(*Glib::wrap(textView_));
    scroller_.set_vexpand(true);
    scroller_.set_has_frame(false);
    scroller_.set_overlay_scrolling(true);
    loaded_.append(scroller_);
    stack_.add(loaded_, "loaded");
    stack_.set_vexpand(true);
    append(stack_);

    // Searching from the start of the selection lets the current match grow as the user types.
    // With "in" selected at offsets 10 to 12, adding a "v" searches again from 10 and can select
    // 10 to 13; from 12 it would skip that place.
    searchEntry_.signal_search_changed().connect([this] {
        setSearchText(searchEntry_.get_text());
        find(true, true);
    });
    searchEntry_.signal_activate().connect([this] { findNext(); });
    searchEntry_.signal_next_match().connect([this] { findNext(); });
    searchEntry_.signal_previous_match().connect([this] { findPrevious(); });

    // Commands, shown in the title bar once the source is loaded.
    raw_.set_label("Raw");
    decoded_.set_label("Decoded");
    // Grouped, the two buttons act as a radio pair: activating one releases the other. A handler
    // on decoded_ alone therefore hears switches in both directions.
    decoded_.set_group(raw_);
    raw_.set_active(true);
    auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    picker->add_css_class("linked");
    picker->append(raw_);
    picker->append(decoded_);
    ui::setTooltip(*picker, "Decoded shows base64 and quoted-printable text parts as text");
    picker->set_name("source-view-picker");
    decoded_.signal_toggled().connect([this] { setShowsDecoded(decoded_.get_active()); });
    showAsSymbol(wrap_, "Wrap Lines", "text.word.spacing");
    ui::setTooltip(wrap_, "Wrap long lines");
    // Set before the handler is connected, so it does not run setWrapsLines() here;
    // applyWrapping() below puts the initial mode in place.
    wrap_.set_active(true);
    wrap_.set_name("source-wrap");
    wrap_.signal_toggled().connect([this] { setWrapsLines(wrap_.get_active()); });
    showAsSymbol(copy_, "Copy All", "doc.on.doc");
    ui::setTooltip(copy_, "Copy All");
    copy_.set_name("source-copy");
    copy_.signal_clicked().connect([this] { copyAll(); });
    showAsSymbol(save_, "Save as .eml", "square.and.arrow.down");
    ui::setTooltip(save_, "Save as .eml");
    save_.set_name("source-save");
    save_.signal_clicked().connect([this] { save(); });
    commands_.append(*picker);
    commands_.append(wrap_);
    commands_.append(copy_);
    commands_.append(save_);
    // Hidden until showLoaded(), since copying and saving need a loaded source.
    commands_.set_visible(false);

    applyWrapping();
    startLoad();
}

MessageSourceView::~MessageSourceView() {
    loadTask_.cancel();
    // The weak pointer is the address of window_ itself. Left registered, GObject would write null
    // into freed memory when the window goes away after this object.
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    // The title bar may outlive this content; the commands go with it.
    if (header_ && commands_.get_parent()) adw_header_bar_remove(ADW_HEADER_BAR(header_), GTK_WIDGET(commands_.gobj()));
    if (header_ && title_.get_parent()) adw_header_bar_set_title_widget(ADW_HEADER_BAR(header_), nullptr);
    // g_clear_object() accepts null, which covers a view never attached to a window and the search
    // objects when the library is absent.
    g_clear_object(&header_);
    g_clear_object(&searchContext_);
    g_clear_object(&searchSettings_);
    g_clear_object(&buffer_);
}

// Gives the window a title bar with the commands and the title, and registers the find shortcuts
// on it. The title is set at once, so the window has one while the source is still loading.
void MessageSourceView::attachToWindow(Gtk::Window& window) {
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    window_ = window.gobj();
    // GObject sets window_ to null when the window is disposed of, so updateTitle() and the
    // destructor can test it instead of using a dead pointer.
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    GtkWidget* header = adw_header_bar_new();
    // The new header bar has a floating reference, which the window takes over when it becomes the
    // title bar. The extra reference here keeps header_ valid for the destructor even if the
    // window has gone by then.
    header_ = GTK_WIDGET(g_object_ref(header));
    adw_header_bar_pack_end(ADW_HEADER_BAR(header), GTK_WIDGET(commands_.gobj()));
    // Centred, the title would be cut down to what the commands leave on both sides;
    // at the leading end it has all the room up to them.
    title_.set_name("source-window-title");
    title_.add_css_class("title");
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    title_.set_margin_start(6);
    title_.set_margin_end(12);
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), GTK_WIDGET(title_.gobj()));
    adw_header_bar_set_centering_policy(ADW_HEADER_BAR(header), ADW_CENTERING_POLICY_LOOSE);
    gtk_window_set_titlebar(window.gobj(), header);
    window.set_size_request(520, 360);
    updateTitle();

    // Global scope makes the shortcuts work wherever the focus is in the window, and the capture
    // phase lets them act before the focused widget sees the key.
    auto controller = Gtk::ShortcutController::create();
    controller->set_name("source-find-keys");
    controller->set_scope(Gtk::ShortcutScope::GLOBAL);
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto add = [&](guint key, Gdk::ModifierType modifiers, std::function<void()> action) {
        controller->add_shortcut(Gtk::Shortcut::create(
            Gtk::KeyvalTrigger::create(key, modifiers),
            Gtk::CallbackAction::create([this, action](Gtk::Widget&, const Glib::VariantBase&) {
                // Returning false reports the key as not handled, so it travels on as usual while
                // there is no loaded text to search.
                if (loadState_ != LoadState::loaded) return false;
                action();
                return true;
            })));
    };
    const auto ctrl = Gdk::ModifierType::CONTROL_MASK;
    const auto ctrlShift = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK;
    add(GDK_KEY_f, ctrl, [this] { showFind(); });
    add(GDK_KEY_g, ctrl, [this] { findNext(); });
    // Shift can make the key arrive as g or as G, so Ctrl+Shift+G is registered under both key
    // values.
    add(GDK_KEY_g, ctrlShift, [this] { findPrevious(); });
    add(GDK_KEY_G, ctrlShift, [this] { findPrevious(); });
    window.add_controller(controller);
}

// Without a message ID or a state there is nothing to ask for, and the failure page comes up
// directly. Otherwise the load runs as a task held in loadTask_, which the destructor cancels.
void MessageSourceView::startLoad() {
    if (!messageID_ || !state_) {
        showFailed(reading::noMessageGivenText);
        return;
    }
    loadState_ = LoadState::loading;
    // The kept decoding belongs to the previous source and would otherwise be shown for the new
    // one.
    decodedText_.reset();
    stack_.set_visible_child("loading");
    loadTask_ = spawn<state::ReadingState::MessageSourceData>(
        state_->scheduler(), state_->reading().loadMessageSource(*messageID_),
        lifetime_.guard([this](TaskOutcome<state::ReadingState::MessageSourceData> outcome) {
            // Index 1 of the outcome holds an exception, index 0 the loaded data. Rethrowing the
            // exception lets the handlers sort it by type.
            if (outcome.index() == 1) {
                try {
                    std::rethrow_exception(std::get<1>(outcome));
                } catch (const CancelledError&) {
                    // A cancelled load is not an error for the user, so the page and the state
                    // stay as they are.
                    return;
                } catch (const std::exception& error) {
                    showFailed(gmail::userFacingErrorMessage(error));
                } catch (...) {
                    // Something not derived from std::exception has no object to hand over here,
                    // so the exception pointer is passed instead.
                    showFailed(gmail::userFacingErrorMessage(std::current_exception()));
                }
                return;
            }
            auto& data = std::get<0>(outcome);
            render::MessageSource source;
            source.rawData = std::move(data.rawData);
            source.rawText = std::move(data.rawText);
            for (auto& [name, value] : data.headers) source.headers.push_back({std::move(name), std::move(value)});
            source_ = std::move(source);
            const auto message = state_->mailboxList().findMessage(*messageID_);
            // The message may no longer be in the mailbox list; the subject is then empty. It is
            // set before showLoaded(), which builds the window title from it.
            subject_ = message ? message->subject : std::string();
            showLoaded();
        }));
}

// Also hides the commands.
void MessageSourceView::showFailed(const std::string& text) {
    loadState_ = LoadState::failed;
    failureText_ = text;
    failed_->set("Could not load the original", "exclamationmark.triangle", text);
    stack_.set_visible_child("failed");
    commands_.set_visible(false);
}

void MessageSourceView::showLoaded() {
    // Set first, because updateTitle() at the end gives the subject's title only in this state.
    // The old summary rows are then removed, so filling the grid again does not stack rows on top
    // of earlier ones.
    loadState_ = LoadState::loaded;
    while (auto* child = summary_.get_first_child()) summary_.remove(*child);
    int row = 0;
    // row is both the next free grid row and the count of rows so far. With three summary entries
    // and a line of checks, they take rows 0 to 3 and row ends at 4.
    auto addRow = [&](const std::string& label, Gtk::Widget& value) {
        auto* title = Gtk::make_managed<Gtk::Label>(label);
        title->add_css_class("dim-label");
        title->set_xalign(1);
        title->set_valign(Gtk::Align::BASELINE);
        value.set_valign(Gtk::Align::BASELINE);
        summary_.attach(*title, 0, row);
        summary_.attach(value, 1, row);
        ++row;
    };
    for (const auto& entry : reading::sourceSummaryRows(*source_)) {
        auto* value = Gtk::make_managed<Gtk::Label>(entry.value);
        value->set_selectable(true);
        value->set_xalign(0);
        value->set_hexpand(true);
        // Together with wrapping and ellipsizing, this holds a long value to two lines and cuts
        // out its middle, so its beginning and end stay readable.
        value->set_lines(2);
        value->set_wrap(true);
        value->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        value->set_name("source-summary-" + entry.label);
        // A selectable label would otherwise take keyboard focus, making each value a stop on the
        // way to the text.
        value->set_can_focus(false);
        addRow(entry.label, *value);
    }
    if (const auto results = source_->authResults(); !results.empty()) {
        auto* badges = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        badges->set_name("source-checks");
        for (const auto& result : results) {
            const auto badge = reading::checkBadge(result);
            auto* item = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
            item->add_css_class("nalvo-check-badge");
            item->add_css_class("caption");
            // A tone that is neither good nor neutral falls through to the bad style, so a new
            // CheckTone value would look bad until it gets a case here.
            item->add_css_class(badge.tone == reading::CheckTone::good      ? "nalvo-check-good"
                                : badge.tone == reading::CheckTone::neutral ? "nalvo-check-neutral"
                                                                            : "nalvo-check-bad");
            auto* symbol = Gtk::make_managed<Gtk::Image>();
            symbol->set_from_icon_name(iconNameForSymbol(badge.systemImage));
            item->append(*symbol);
            item->append(*Gtk::make_managed<Gtk::Label>(badge.text));
            item->set_name("source-check");
            ui::setTooltip(*item, badge.text);
            gtk_accessible_update_property(GTK_ACCESSIBLE(item->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           badge.text.c_str(), -1);
            badges->append(*item);
        }
        addRow("Checks", *badges);
    }
    // With no entries and no checks the grid would be an empty styled strip, so it is hidden.
    summary_.set_visible(row > 0);
    applyText();
    stack_.set_visible_child("loaded");
    commands_.set_visible(true);
    updateTitle();
}

// Updates the label in the title bar and, if a window is attached, the window's own title.
void MessageSourceView::updateTitle() {
    title_.set_text(windowTitle());
    if (window_) gtk_window_set_title(window_, windowTitle().c_str());
}

// The subject counts only once loaded; while loading and after a failure the general title is
// used.
std::string MessageSourceView::windowTitle() const {
    return loadState_ == LoadState::loaded ? reading::sourceWindowTitle(subject_) : "Original Message";
}

// Empty before a source has arrived. The raw text also stands in for the decoded one as long as no
// decoding has been made.
std::string MessageSourceView::displayedText() const {
    if (!source_) return {};
    if (showsDecoded_ && decodedText_) return *decodedText_;
    return source_->rawText;
}

// Reads back what the buffer really holds, which differs from displayedText() where invalid bytes
// had to be replaced. GTK allocates the text, so it is copied and then freed with g_free().
std::string MessageSourceView::textViewText() const {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(buffer_), &start, &end);
    char* text = gtk_text_buffer_get_text(GTK_TEXT_BUFFER(buffer_), &start, &end, TRUE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void MessageSourceView::applyText() {
    const std::string text = displayedText();
    // Setting the same text again would lose the reader's place: the lines below move the cursor
    // and the scroll position to the top. When the decoded text equals the raw text, switching
    // between them therefore leaves the view alone.
    if (text == textViewText()) return;
    // The buffer takes UTF-8 only; the raw text is UTF-8 or Latin-1 made UTF-8 already.
    const std::string shown = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
                                  ? text
                                  : std::string(Glib::ustring(text).make_valid());
    gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer_), shown.data(), static_cast<int>(shown.size()));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(GTK_TEXT_BUFFER(buffer_), &start);
    // find() starts from the cursor when nothing is selected, so placing it at the start makes the
    // first search cover the text from its beginning.
    gtk_text_buffer_place_cursor(GTK_TEXT_BUFFER(buffer_), &start);
    scroller_.get_vadjustment()->set_value(0);
}

void MessageSourceView::applyWrapping() {
    // GTK_WRAP_WORD_CHAR breaks between words where it can and inside a word that is longer than
    // the line, such as a long encoded token. With wrapping on, no line needs sideways scrolling,
    // so the horizontal bar is turned off.
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(textView_), wrapsLines_ ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
    scroller_.set_policy(wrapsLines_ ? Gtk::PolicyType::NEVER : Gtk::PolicyType::AUTOMATIC,
                         Gtk::PolicyType::AUTOMATIC);
}

// Reached both from the button's toggled signal and from a direct call; the comparison with
// showsDecoded_ ends the round trip between the two.
void MessageSourceView::setShowsDecoded(bool decoded) {
    if (decoded == showsDecoded_) return;
    // Stored before the button is changed, because set_active() emits toggled and re-enters this
    // method. On setShowsDecoded(true), the nested call finds true already stored and returns.
    showsDecoded_ = decoded;
    // To leave decoded mode, raw_ is activated, which releases decoded_. Switching decoded_ off by
    // itself would leave neither button pressed.
    if (decoded_.get_active() != decoded) (decoded ? decoded_ : raw_).set_active(true);
    // Decoded once, on the first switch, and kept for later switches.
    if (decoded && !decodedText_ && source_ && loadState_ == LoadState::loaded)
        decodedText_ = render::MessageSource::decodePart(render::normalizeLineEnds(source_->rawText), 0);
    if (loadState_ == LoadState::loaded) applyText();
}

void MessageSourceView::setWrapsLines(bool wraps) {
    wrapsLines_ = wraps;
    // Changing the button calls this method again through its signal, but by then the button
    // agrees with the value, so the nested call goes no deeper.
    if (wrap_.get_active() != wraps) wrap_.set_active(wraps);
    applyWrapping();
}

// Copies the text of the chosen view, raw or decoded, and not just the selection.
void MessageSourceView::copyAll() { get_clipboard()->set_text(displayedText()); }

// Returns nothing on success and a text for the user on failure. It writes the bytes as they were
// loaded, so neither the decoded view nor the repair of invalid UTF-8 in applyText() affects the
// file.
std::optional<std::string> MessageSourceView::saveTo(const std::filesystem::path& path) const {
    if (!source_) return "Nothing to save.";
    try {
        // Written to a temporary name beside the target and renamed over it.
        Glib::file_set_contents(path.string(), source_->rawData);
    } catch (const Glib::Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

std::string MessageSourceView::proposedFileName() const { return reading::proposedSourceFileName(subject_); }

void MessageSourceView::save() {
    if (!source_) return;
    auto* parent = ui::windowOf(*this);
    auto chooser = Gtk::FileChooserNative::create("Save as .eml", *parent, Gtk::FileChooser::Action::SAVE, "_Save",
                                                  "_Cancel");
    chooser->set_modal(true);
    chooser->set_current_folder(Gio::File::create_for_path(downloadsFolder().string()));
    chooser->set_current_name(proposedFileName());
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Mail message (.eml)");
    filter->add_pattern("*.eml");
    filter->add_mime_type("message/rfc822");
    chooser->add_filter(filter);
    // show() returns at once and the answer comes later. The chooser captured here keeps it alive
    // after save() ends; with the local reference gone, the dialog would close.
    chooser->signal_response().connect(lifetime_.guard([this, chooser](int response) {
        if (response != Gtk::ResponseType::ACCEPT) return;
        const auto file = chooser->get_file();
        // A place that has no local path gives an empty one, and saveTo() needs a path in the file
        // system.
        if (!file || file->get_path().empty()) return;
        if (const auto error = saveTo(file->get_path())) {
            GtkWidget* alert = adw_message_dialog_new(GTK_WINDOW(get_root()->gobj()), "The file could not be saved.",
                                                      error->c_str());
            adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(alert), "ok", "OK");
            gtk_window_present(GTK_WINDOW(alert));
        }
    }));
    chooser->show();
}

void MessageSourceView::showFind() {
    // The bar is opened before the entry asks for focus, since a widget that is not shown cannot
    // take it.
    searchBar_.set_search_mode(true);
    searchEntry_.grab_focus();
}

bool MessageSourceView::findShown() const { return searchBar_.get_search_mode(); }

void MessageSourceView::setFindText(const std::string& text) {
    showFind();
    searchEntry_.set_text(text);
    // The entry reports a change only after a short delay. Setting the term directly makes it
    // ready at once for findNext(); the delayed signal then sets the same term again and selects a
    // match.
    setSearchText(text);
}

// An empty text is passed as null, which clears the search and its highlighting. Without the
// library there are no settings and this does nothing.
void MessageSourceView::setSearchText(const std::string& text) {
    if (searchSettings_)
        sourceLibrary()->gtk_source_search_settings_set_search_text(searchSettings_,
                                                                    text.empty() ? nullptr : text.c_str());
}

// Starts after the current match, and findPrevious() before it, so neither finds it again straight
// away. With a match at offsets 40 to 45, the next search goes forward from 45 and the previous
// one backward from 40.
void MessageSourceView::findNext() { find(true, false); }

void MessageSourceView::findPrevious() { find(false, true); }

// Selects the next match in the given direction and scrolls to it. The selection is the only
// memory between calls: each search starts from what the last one selected, or from the cursor if
// nothing is selected.
void MessageSourceView::find(bool forward, bool fromSelectionStart) {
    auto* buffer = GTK_TEXT_BUFFER(buffer_);
    GtkTextIter selectionStart, selectionEnd, matchStart, matchEnd;
    gtk_text_buffer_get_selection_bounds(buffer, &selectionStart, &selectionEnd);
    const GtkTextIter& from = fromSelectionStart ? selectionStart : selectionEnd;
    // Without the source view library there is no search context to find with.
    const SourceLibrary* source = searchContext_ ? sourceLibrary() : nullptr;
    if (!source) return;
    gboolean wrapped = FALSE;
    const gboolean found =
        forward ? source->gtk_source_search_context_forward(searchContext_, &from, &matchStart, &matchEnd, &wrapped)
                : source->gtk_source_search_context_backward(searchContext_, &from, &matchStart, &matchEnd, &wrapped);
    // The match positions are filled in only on success, so they must not be used here. The old
    // selection and scroll position stay as they were.
    if (!found) return;
    gtk_text_buffer_select_range(buffer, &matchStart, &matchEnd);
    // Scrolls no further than needed to bring the match into view, a tenth of the visible area
    // away from the edge. With alignment off, the last two numbers have no effect.
    gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(textView_), &matchStart, 0.1, FALSE, 0, 0);
}

std::string MessageSourceView::selectedText() const {
    GtkTextIter start, end;
    // The call returns false when nothing is selected, which gives an empty string.
    if (!gtk_text_buffer_get_selection_bounds(GTK_TEXT_BUFFER(buffer_), &start, &end)) return {};
    char* text = gtk_text_buffer_get_text(GTK_TEXT_BUFFER(buffer_), &start, &end, TRUE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Counts characters, not bytes: after "é", two bytes in UTF-8, the offset is 1. With nothing
// selected, both bounds lie at the cursor and its position is returned.
int MessageSourceView::selectionStartOffset() const {
    GtkTextIter start, end;
    gtk_text_buffer_get_selection_bounds(GTK_TEXT_BUFFER(buffer_), &start, &end);
    return gtk_text_iter_get_offset(&start);
}

}  // namespace nalvo::ui
