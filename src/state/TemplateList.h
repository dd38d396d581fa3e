#pragma once

#include "base/UUID.h"
#include "state/MailTemplate.h"

#include <vector>

namespace nalvo::state {

class PreferencesState;

// The edits of the stored template list and of its ";" completion switch. Every edit
// assigns the whole list, which writes "nalvo.templates" before it returns. The list
// keeps insertion order; ids are matched first-in-list-order, except that a removal
// takes every template with the id. Main thread only.
class TemplateList {
public:
    // `preferences` outlives this.
    explicit TemplateList(PreferencesState& preferences) : preferences_(preferences) {}
    TemplateList(const TemplateList&) = delete;
    TemplateList& operator=(const TemplateList&) = delete;

    const std::vector<MailTemplate>& templates() const;
    // The first template with the id, or null.
    const MailTemplate* find(const UUID& id) const;

    void append(MailTemplate mailTemplate);
    // Puts the template in place of the first one with its id; false (and nothing
    // written) when none has it, so an edit of a template removed meanwhile cannot
    // bring it back.
    bool replace(const MailTemplate& mailTemplate);
    void remove(const UUID& id);
    void setShortcutsEnabled(bool enabled);

private:
    PreferencesState& preferences_;
};

}  // namespace nalvo::state
