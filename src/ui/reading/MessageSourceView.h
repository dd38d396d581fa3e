#pragma once

#include "base/TaskHandle.h"
#include "base/UUID.h"
#include "render/MessageSource.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/stack.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <gtksourceview/gtksource.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nalvo::ui {

class EmptyStateView;

// The content of an "Original Message" window: a summary of the key headers and the
// authentication checks above the whole source, raw or decoded, in a read-only
// monospaced view with a find bar. Copies the shown text and saves the delivered bytes
// as an .eml file. Main thread only.
class MessageSourceView : public Gtk::Box {
public:
    enum class LoadState { loading, loaded, failed };

    MessageSourceView(state::AppState* state, std::optional<UUID> messageID);
    ~MessageSourceView() override;

    // Puts the commands into the window's title bar, the find keys (Ctrl+F, Ctrl+G,
    // Ctrl+Shift+G) on the window, and the window's minimum size. Call once.
    void attachToWindow(Gtk::Window& window);

    LoadState loadState() const { return loadState_; }
    const std::string& failureText() const { return failureText_; }
    // The text shown: the decoded rendering while "Decoded" is on and made, else the raw text.
    std::string displayedText() const;
    std::string textViewText() const;
    std::string proposedFileName() const;
    std::string windowTitle() const;
    bool decodedWasComputed() const { return decodedText_.has_value(); }

    void setShowsDecoded(bool decoded);
    void setWrapsLines(bool wraps);
    void copyAll();
    // Writes the delivered bytes to `path` atomically; the error text on failure.
    std::optional<std::string> saveTo(const std::filesystem::path& path) const;
    // Opens the save dialog ("Save as .eml").
    void save();

    // Find bar.
    void showFind();
    bool findShown() const;
    void setFindText(const std::string& text);
    void findNext();
    void findPrevious();
    // The selected text of the source view (the current match).
    std::string selectedText() const;
    int selectionStartOffset() const;
    Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    void startLoad();
    void showLoaded();
    void showFailed(const std::string& text);
    void applyText();
    void applyWrapping();
    void find(bool forward, bool fromSelectionStart);
    void setSearchText(const std::string& text);
    void updateTitle();

    state::AppState* state_;
    std::optional<UUID> messageID_;
    LoadState loadState_ = LoadState::loading;
    std::optional<render::MessageSource> source_;
    std::string subject_;
    std::string failureText_;
    bool showsDecoded_ = false;
    bool wrapsLines_ = true;
    std::optional<std::string> decodedText_;
    // Cleared when the window goes: a load may finish after it closed.
    GtkWindow* window_ = nullptr;
    GtkWidget* header_ = nullptr;
    // The window's title in its bar, at the leading end as wide as the commands leave room.
    Gtk::Label title_;

    Gtk::Stack stack_;
    Gtk::Box loading_{Gtk::Orientation::VERTICAL, 8};
    EmptyStateView* failed_ = nullptr;
    Gtk::Box loaded_{Gtk::Orientation::VERTICAL};
    Gtk::Grid summary_;
    Gtk::SearchBar searchBar_;
    Gtk::SearchEntry searchEntry_;
    Gtk::ScrolledWindow scroller_;
    // A GtkSourceBuffer, or a plain text buffer when the source view library is missing.
    GtkTextBuffer* buffer_ = nullptr;
    GtkWidget* textView_ = nullptr;
    GtkSourceSearchSettings* searchSettings_ = nullptr;
    GtkSourceSearchContext* searchContext_ = nullptr;

    Gtk::Box commands_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::ToggleButton raw_;
    Gtk::ToggleButton decoded_;
    Gtk::ToggleButton wrap_;
    Gtk::Button copy_;
    Gtk::Button save_;

    ViewLifetime lifetime_;
    TaskHandle loadTask_;
};

}  // namespace nalvo::ui
