#pragma once

#include "base/UUID.h"
#include "editor/MailTemplate.h"
#include "viewrules/editor/BodyWriteBack.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::editor {

// A ";" shortcut as typed, reduced to what a shortcut may hold: letters and numbers of
// any script, "-" and "_", lower-cased. Everything else (spaces, punctuation, ";")
// goes without a word.
std::string cleanedTemplateShortcut(std::string_view typed);

// Spaces (any space separator) and tabs removed at both ends; line breaks stay.
std::string trimmedTemplateName(std::string_view name);
// "Save" of the save-as-template sheet: a name that is more than spaces and tabs.
bool canSaveTemplate(std::string_view name);
// Whether a message has a subject to offer: more than spaces and tabs.
bool messageHasSubject(std::string_view subject);

// What the save-as-template sheet hands over. A toggle that is not shown answers false.
struct SaveTemplateAnswers {
    std::string name;
    std::string shortcut;
    bool includeSubject = false;
    bool onlyThisAccount = false;
    bool operator==(const SaveTemplateAnswers&) const = default;
};
SaveTemplateAnswers saveTemplateAnswers(std::string_view name, std::string_view shortcut, bool includeSubject,
                                        bool hasSubject, bool onlyThisAccount, bool hasAccount);

// A template body is always HTML: the rich HTML of the body as it stands, else the
// HTML export of its plain text in the default text attributes. None when that export
// fails: the caller keeps what it had and says so, never an empty body in its place.
std::optional<std::string> templateBodyHTML(const BodyFields& body,
                                            const BodyWriteBack::Exporter& exporter = nullptr);

// The template a message becomes: a fresh id, the answers, its subject only when asked.
MailTemplate templateFromMessage(const SaveTemplateAnswers& answers, const std::string& subject, std::string bodyHTML,
                                 const std::optional<std::string>& accountEmail);

// The Templates pane's list rows and selection.
std::string templateRowTitle(const MailTemplate& mailTemplate);
// ";shortcut · account" (the shortcut only when set; "All accounts" without a limit).
std::string templateRowCaption(const MailTemplate& mailTemplate);
// What "Add Template" appends.
MailTemplate newPaneTemplate();
// The template the editor shows: the first with the selected id; null without one.
const MailTemplate* selectedTemplate(const std::vector<MailTemplate>& templates, const std::optional<UUID>& selected);
// A click on a row: the selected row closes, another one opens.
std::optional<UUID> selectionAfterClicking(const std::optional<UUID>& selected, const UUID& clicked);
// Deleting closes the editor only when it showed the deleted template.
std::optional<UUID> selectionAfterDeleting(const std::optional<UUID>& selected, const UUID& deleted);

}  // namespace nalvo::editor
