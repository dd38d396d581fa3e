/*
 * Edits the template list held in the preferences by copying it, changing the copy and assigning
 * it back as a whole. No second list is kept here, so reads see the latest assignment.
 */
#include "state/TemplateList.h"

#include "state/PreferencesState.h"

#include <algorithm>

namespace nalvo::state {

const std::vector<MailTemplate>& TemplateList::templates() const { return preferences_.templates.get(); }

// The pointer leads into the stored list, so use it before the next edit assigns a new one.
const MailTemplate* TemplateList::find(const UUID& id) const {
    const auto& list = templates();
    const auto found = std::ranges::find(list, id, &MailTemplate::id);
    return found == list.end() ? nullptr : &*found;
}

void TemplateList::append(MailTemplate mailTemplate) {
    auto list = templates();
    list.push_back(std::move(mailTemplate));
    preferences_.templates.set(std::move(list));
}

bool TemplateList::replace(const MailTemplate& mailTemplate) {
    auto list = templates();
    const auto found = std::ranges::find(list, mailTemplate.id, &MailTemplate::id);
    // Returning before the assignment leaves the stored list untouched.
    if (found == list.end()) return false;
    *found = mailTemplate;
    preferences_.templates.set(std::move(list));
    return true;
}

void TemplateList::remove(const UUID& id) {
    auto list = templates();
    std::erase_if(list, [&](const MailTemplate& t) { return t.id == id; });
    preferences_.templates.set(std::move(list));
}

void TemplateList::setShortcutsEnabled(bool enabled) { preferences_.templateShortcuts.set(enabled); }

}  // namespace nalvo::state
