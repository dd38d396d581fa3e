#pragma once

#include "state/AppState.h"
#include "state/ComposeDraft.h"
#include "ui/common/ViewLifetime.h"
#include "ui/editor/RichTextEditor.h"
#include "viewrules/compose/MentionRecipients.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

// Templates and mentions of one compose window: the body's ";" completion (while
// "nalvo.templateShortcuts" is on), the templates menu, the command palette's
// request for this window, and mentions adding to and leaving To. Main thread.
class ComposeTemplates {
public:
    struct DraftAccess {
        std::function<compose::ComposeDraft()> get;
        std::function<void(compose::ComposeDraft)> store;  // the window's draft, stored back
        // The draft as it stands, its body possibly not yet written into it: for the
        // account, thread, To and subject, read as the user types.
        std::function<const compose::ComposeDraft&()> headers;
    };

    // `state` and `editor` outlive this.
    ComposeTemplates(state::AppState& state, RichTextEditor& editor, DraftAccess draft);
    ComposeTemplates(const ComposeTemplates&) = delete;
    ComposeTemplates& operator=(const ComposeTemplates&) = delete;

    // The templates of the draft's account (and those for every account).
    std::vector<state::MailTemplate> templatesForDraft() const;
    // Rendered into the body in place of `range` (the typed ";" text) or at the
    // selection; a blank subject takes the template's. A body with "{clipboard}" is
    // rendered once the clipboard's text has been read.
    void insertTemplate(const state::MailTemplate& mailTemplate, std::optional<editor::TextRange> range);

    // The menu under the toolbar's templates button, over `actions()` ("templates.").
    Glib::RefPtr<Gio::Menu> menuModel() const;
    Glib::RefPtr<Gio::SimpleActionGroup> actions() const { return actions_; }
    // "Save as Template…": asks over the editor's window, then stores the template.
    void presentSaveSheet();
    const compose::MentionRecipients& mentions() const { return mentions_; }

private:
    void applyShortcutsPreference();
    void renderAndInsert(const state::MailTemplate& mailTemplate, std::optional<editor::TextRange> range,
                         std::optional<std::string> clipboardText);

    state::AppState& state_;
    RichTextEditor& editor_;
    DraftAccess draft_;
    compose::MentionRecipients mentions_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
