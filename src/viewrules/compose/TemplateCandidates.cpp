/*
 * Answers the compose view's questions about mail templates: which ones a query offers, how a menu
 * row reads, and what a template may do to the subject. The functions keep no state; the query
 * filter lowercases both sides before it compares them.
 */
#include "viewrules/compose/TemplateCandidates.h"

#include "compose/ComposeText.h"
#include "model/TextUtilities.h"

#include <glib.h>

namespace nalvo::compose {

namespace {

// Compares bytes as they are, so the caller lowercases both arguments first.
bool anyWordStartsWith(std::string_view name, std::string_view query) {
    std::size_t start = 0;
    while (start <= name.size()) {
        // The last word has no space after it: find gives npos, and min cuts that to the size. For
        // "a bc" the ends are 1 and 4, and start 5 then ends the loop.
        const std::size_t end = std::min(name.find(' ', start), name.size());
        const std::string_view word = name.substr(start, end - start);
        if (!word.empty() && word.starts_with(query)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<state::MailTemplate> templateCandidates(const std::vector<state::MailTemplate>& templates,
                                                    std::string_view query) {
    const std::string lowered = model::lowercased(query);
    if (lowered.empty()) return templates;
    std::vector<state::MailTemplate> result;
    for (const auto& mailTemplate : templates)
        if (model::lowercased(mailTemplate.shortcut).starts_with(lowered) ||
            anyWordStartsWith(model::lowercased(mailTemplate.name), lowered))
            result.push_back(mailTemplate);
    return result;
}

std::string templateMenuTitle(const state::MailTemplate& mailTemplate) {
    if (mailTemplate.shortcut.empty()) return mailTemplate.name;
    return mailTemplate.name + "   ;" + mailTemplate.shortcut;
}

std::string_view templatesButtonTooltip(bool templateShortcuts) {
    return templateShortcuts ? "Templates: insert one, or type ; and its shortcut in the message" : "Templates";
}

std::optional<std::string> subjectAfterTemplate(std::string_view draftSubject, std::string_view templateSubject) {
    if (templateSubject.empty()) return std::nullopt;
    // A subject already typed wins over the template's.
    if (draftSubject.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
    return std::string(templateSubject);
}

bool canSaveAsTemplate(std::string_view bodyPlain) { return !trimmed(bodyPlain).empty(); }

}  // namespace nalvo::compose
