/*
 * Turns typed recipients into badges and keeps the list's text form in step with them. Typing goes
 * to the model, which supplies suggestions; a separator, Return, Tab, loss of focus or a taken
 * suggestion turns the draft into recipients. Those edits end in afterTokensChanged, which redraws
 * the badges and emits the new text if there is any to write. setText runs the other way, from
 * text through the model to the badges, without a signal. Work that would remove or rewrite
 * widgets inside their own signals is put off to an idle turn.
 */
#include "ui/compose/RecipientTokenField.h"

#include "ui/common/ChildRelease.h"
#include "ui/compose/RecipientBadgeView.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace nalvo::ui {

namespace {

constexpr int inputWidth = 180;
constexpr int inputHeight = 22;
// Counts the first try: focusInput runs with attempt 0 up to 8 at most, then the request is
// dropped.
constexpr int focusAttempts = 9;

}  // namespace

RecipientTokenField::RecipientTokenField(compose::RecipientTokenModel::SuggestionSource suggestions,
                                         std::string placeholder, AvatarMaker makeAvatar)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6),
      model_(std::move(suggestions)),
      placeholder_(std::move(placeholder)),
      makeAvatar_(std::move(makeAvatar)),
      flow_(compose::TokenFlowLayout{6, 6}),
      suggestionRows_(Gtk::Orientation::VERTICAL, 0) {
    set_hexpand(true);
    set_name("recipient-token-field");
    frame_.add_css_class("nalvo-compose-field");
    frame_.set_hexpand(true);
    frame_.set_size_request(-1, 22);
    flow_.set_hexpand(true);
    frame_.append(flow_);
    append(frame_);

    input_.set_name("recipient-input");
    input_.set_size_request(inputWidth, inputHeight);
    input_.set_placeholder_text(placeholder_);
    input_.set_valign(Gtk::Align::START);
    // The input goes in first and rebuildBadges inserts each badge before it, so it stays at the
    // end of the flow.
    flow_.append(input_);
    lifetime_ += input_.signal_changed().connect([this] { onInputChanged(); });

    auto keys = Gtk::EventControllerKey::create();
    // The capture phase comes before the entry's own key handling, which could otherwise use up
    // Return, the arrows or BackSpace. The false below connects ahead of the default handler, so
    // that the returned value can stop the key.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return onKeyPressed(keyval, state); }, false);
    input_.add_controller(keys);

    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] { frame_.add_css_class("focused"); });
    focus->signal_leave().connect([this] {
        frame_.remove_css_class("focused");
        // Whatever moved the focus, what was typed becomes badges.
        lifetime_.idle([this] { commitPendingInput(); });
    });
    input_.add_controller(focus);

    // A click in the field away from the badges' buttons puts the caret in the input.
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) { input_.grab_focus(); });
    frame_.add_controller(click);

    suggestionRows_.set_name("recipient-suggestions");
    suggestionRows_.add_css_class("nalvo-suggestion-list");
    popover_.set_child(suggestionRows_);
    popover_.set_parent(flow_);
    // An autohiding popover would grab the input, and typing has to go on in the entry while
    // suggestions are open.
    popover_.set_autohide(false);
    popover_.set_has_arrow(false);
    popover_.set_can_focus(false);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.set_halign(Gtk::Align::START);
    popover_.add_css_class("nalvo-recipient-suggestions");
}

RecipientTokenField::~RecipientTokenField() {
    // Comes before the children are released, because the change handler and idle tasks registered
    // with lifetime_ use those widgets.
    lifetime_.reset();
    releaseChildren(flow_);
}

// Unchanged text returns at once, leaving badges and any half-typed draft alone. The badges are
// redrawn just when the model reports a change.
void RecipientTokenField::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    if (model_.readRecipientsFromText(text_)) rebuildBadges();
}

// setText followed by the signal. The comparison is repeated here because setText returns nothing,
// and equal text must not be announced as a change.
void RecipientTokenField::replaceText(const std::string& text) {
    if (text == text_) return;
    setText(text);
    textChanged_.emit(text_);
}

// Takes the entry's live text instead of relying on the draft last given to the model.
// setInputText silences onInputChanged, so the suggestions have to be rebuilt by hand here.
void RecipientTokenField::commitPendingInput() {
    const bool changed = model_.commitDraftInput(input_.get_text().raw());
    setInputText("");
    rebuildSuggestions();
    if (changed) afterTokensChanged();
}

void RecipientTokenField::setFocusToken(std::int64_t token) {
    if (!focusGate_.accept(token)) return;
    // In a window the focus moves now, before keys queued behind the request arrive.
    if (input_.get_root()) {
        input_.grab_focus();
        return;
    }
    lifetime_.idle([this] { focusInput(0); });
}

void RecipientTokenField::focusInput(int attempt) {
    if (input_.get_root()) {
        input_.grab_focus();
        return;
    }
    // Not in a window yet: try again on later turns, then drop the request.
    if (attempt + 1 < focusAttempts) lifetime_.idle([this, attempt] { focusInput(attempt + 1); });
}

// Returning true claims the key; false lets it travel on to the entry or the window. Ctrl or Alt
// counts for Return and Tab alone.
bool RecipientTokenField::onKeyPressed(guint keyval, Gdk::ModifierType state) {
    const bool commandHeld = (state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) !=
                             Gdk::ModifierType{};
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        // Ctrl+Return belongs to the window (send); the window commits first.
        if (commandHeld) return false;
        // A highlighted suggestion wins over the typed text. The key is claimed either way, so
        // Return does not reach the entry.
        if (!takeHighlightedSuggestion()) lifetime_.idle([this] { commitPendingInput(); });
        return true;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
        if (commandHeld) return false;
        // Commits at once, not on an idle turn, so the recipients are in place before the focus
        // moves on.
        if (!takeHighlightedSuggestion()) commitPendingInput();
        if (!onTabForward) return false;  // the window moves the focus on
        onTabForward();
        return true;
    // Shift+Tab takes no suggestion and commits nothing here; the focus-leave handler does that
    // once the focus has moved.
    case GDK_KEY_ISO_Left_Tab:
        if (!onTabBackward) return false;
        onTabBackward();
        return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        // With no highlight to move, the arrow keeps its usual meaning in the entry.
        if (!model_.moveHighlight(-1)) return false;
        rebuildSuggestions();
        return true;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        if (!model_.moveHighlight(+1)) return false;
        rebuildSuggestions();
        return true;
    case GDK_KEY_BackSpace:
        // BackSpace edits the text as long as there is some. With "a" typed, the first press
        // deletes the letter and the second removes the last badge.
        if (!input_.get_text().empty()) return false;
        lifetime_.idle([this] {
            if (model_.removeLastRecipient()) afterTokensChanged();
        });
        return true;
    default:
        return false;
    }
}

bool RecipientTokenField::takeHighlightedSuggestion() {
    if (!model_.acceptHighlightedSuggestion()) return false;
    afterSuggestionTaken();
    return true;
}

void RecipientTokenField::afterSuggestionTaken() {
    // The typed letters merely led to the suggestion; left in place, they would be committed later
    // as a recipient of their own.
    setInputText("");
    rebuildSuggestions();
    afterTokensChanged();
}

void RecipientTokenField::onInputChanged() {
    // Skips the field's own writes through setInputText, so just edits from outside it reach the
    // model as a draft.
    if (settingInput_) return;
    const bool separated = model_.setDraftInput(input_.get_text().raw());
    rebuildSuggestions();
    if (!separated) return;
    // Split on a later turn, never inside the entry's own signal, and from the live
    // text then: a commit in between has already taken it.
    lifetime_.idle([this] {
        const std::string live = input_.get_text().raw();
        if (!compose::containsRecipientSeparator(live)) return;
        const bool changed = model_.commitSeparatedInput(live);
        // Puts back whatever the model still holds as an unfinished draft, so the user can go on
        // typing it.
        setInputText(model_.draftInput());
        rebuildSuggestions();
        if (changed) afterTokensChanged();
    });
}

// text_ is updated before the signal, so a listener that passes the same text back to setText
// stops at its equality check instead of causing a loop. Badges are redrawn even when there is no
// new text to write.
void RecipientTokenField::afterTokensChanged() {
    rebuildBadges();
    if (auto written = model_.textToWrite(text_)) {
        text_ = std::move(*written);
        textChanged_.emit(text_);
    }
}

void RecipientTokenField::rebuildBadges() {
    // The badges are managed and may be destroyed once removed from the flow, so the pointers are
    // cleared right after.
    for (auto* badge : badges_) flow_.remove(*badge);
    badges_.clear();
    for (const auto& recipient : model_.recipients()) {
        auto* avatar = makeAvatar_ ? makeAvatar_(recipient.email, recipient.name) : nullptr;
        // Captures the address by value and removes by address, not by position, so the request
        // stays correct if the list changes before the idle turn.
        auto* badge = Gtk::make_managed<RecipientBadgeView>(recipient, avatar, [this, email = recipient.email] {
            // Not inside the badge's own click: the badge goes away with it.
            lifetime_.idle([this, email] {
                if (model_.removeRecipient(email)) afterTokensChanged();
            });
        });
        flow_.insertBefore(*badge, input_);
        badges_.push_back(badge);
    }
    input_.set_placeholder_text(model_.recipients().empty() ? placeholder_ : "");
}

// Starts from an empty list each time, so it must follow each change of the model's draft,
// suggestions or highlight.
void RecipientTokenField::rebuildSuggestions() {
    while (auto* row = suggestionRows_.get_first_child()) suggestionRows_.remove(*row);
    const auto& suggestions = model_.suggestions();
    if (suggestions.empty()) {
        popover_.popdown();
        return;
    }
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        const auto& suggestion = suggestions[i];
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* first = Gtk::make_managed<Gtk::Label>(recipientDisplayText(suggestion));
        first->set_single_line_mode(true);
        first->set_ellipsize(Pango::EllipsizeMode::END);
        line->append(*first);
        // Without a name the first label already shows the address, so a second one would repeat
        // it.
        if (suggestion.name && !suggestion.name->empty()) {
            auto* address = Gtk::make_managed<Gtk::Label>(suggestion.email);
            address->set_single_line_mode(true);
            address->set_ellipsize(Pango::EllipsizeMode::END);
            address->add_css_class("dim-label");
            line->append(*address);
        }
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->set_child(*line);
        row->add_css_class("flat");
        row->add_css_class("nalvo-suggestion-row");
        row->add_css_class("nalvo-callout");
        // Clicking a row must not take the focus: leaving the input would commit the half-typed
        // text as a recipient.
        row->set_can_focus(false);
        row->set_focus_on_click(false);
        row->set_name("recipient-suggestion-" + std::to_string(i));
        if (model_.highlightedSuggestion() == i) row->add_css_class("highlighted");
        // The suggestion is copied because the model's list can change before the idle turn, and
        // the wait is needed because taking it removes this very row.
        row->signal_clicked().connect([this, suggestion] {
            lifetime_.idle([this, suggestion] {
                model_.acceptSuggestion(suggestion);
                afterSuggestionTaken();
            });
        });
        suggestionRows_.append(*row);
    }
    double x = 0, y = 0;
    // The popover's parent is flow_, so the input's corner is converted to its coordinates. An
    // input 22 high at (100, 28) gives a rectangle 1 wide and 27 high, and the list opens below y
    // 55, starting at x 100.
    input_.translate_coordinates(flow_, 0, 0, x, y);
    // Below the field's padding and outline, not over them.
    constexpr int fieldBottomInset = 5;
    popover_.set_pointing_to(
        Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, input_.get_height() + fieldBottomInset));
    if (!popover_.get_visible()) popover_.popup();
}

void RecipientTokenField::setInputText(const std::string& text) {
    // Equal text is left alone, which also keeps the caret where it is.
    if (input_.get_text().raw() == text) return;
    // set_text emits the change signal before it returns, so the flag has to enclose it. The caret
    // is then moved to the end, ready for more typing.
    settingInput_ = true;
    input_.set_text(text);
    input_.set_position(-1);
    settingInput_ = false;
}

}  // namespace nalvo::ui
