#pragma once

#include "ui/common/ViewLifetime.h"
#include "ui/compose/BadgeFlow.h"
#include "viewrules/common/FocusToken.h"
#include "viewrules/compose/RecipientTokenModel.h"

#include <gtkmm/box.h>
#include <gtkmm/popover.h>
#include <gtkmm/text.h>
#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

class RecipientBadgeView;

// The editor of one recipient row: the recipient text shown as badges followed by
// an input for the address being typed, with completions in a popover under it.
// The text ("a@x.com, Ann <b@y.com>") is its only output. Main thread only.
class RecipientTokenField : public Gtk::Box {
public:
    // Makes a badge's picture (managed) for an address and name; without it badges
    // draw initials.
    using AvatarMaker = std::function<Gtk::Widget*(const std::string& email, const std::optional<std::string>& name)>;

    RecipientTokenField(compose::RecipientTokenModel::SuggestionSource suggestions, std::string placeholder = {},
                        AvatarMaker makeAvatar = {});
    ~RecipientTokenField() override;

    // The recipient text from outside (the draft); the badges follow it.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    // An edit of the text made beside the input (contacts picked): the badges
    // follow it and it is announced like the field's own edits.
    void replaceText(const std::string& text);
    // Every change the field makes to the text.
    sigc::signal<void(const std::string&)>& signalTextChanged() { return textChanged_; }

    // Turns what is typed into badges now, split at every separator: on return the
    // text holds it. For sending and saving (not a suggestion row: what was typed).
    void commitPendingInput();


    // A focus request counter: each new positive value puts the caret in the input.
    void setFocusToken(std::int64_t token);

    // Tab and Shift+Tab leave the field through these when given.
    std::function<void()> onTabForward;
    std::function<void()> onTabBackward;

    Gtk::Text& input() { return input_; }
    Gtk::Popover& suggestionPopover() { return popover_; }
    const compose::RecipientTokenModel& model() const { return model_; }

private:
    bool onKeyPressed(guint keyval, Gdk::ModifierType state);
    bool takeHighlightedSuggestion();
    void afterSuggestionTaken();
    void onInputChanged();
    void afterTokensChanged();
    void rebuildBadges();
    void rebuildSuggestions();
    void setInputText(const std::string& text);
    void focusInput(int attempt);

    compose::RecipientTokenModel model_;
    std::string placeholder_;
    AvatarMaker makeAvatar_;
    std::string text_;
    sigc::signal<void(const std::string&)> textChanged_;
    Gtk::Box frame_;
    BadgeFlow flow_;
    Gtk::Text input_;
    std::vector<RecipientBadgeView*> badges_;
    Gtk::Popover popover_;
    Gtk::Box suggestionRows_;
    bool settingInput_ = false;
    FocusTokenGate focusGate_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
