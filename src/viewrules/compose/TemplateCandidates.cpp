#include "viewrules/compose/TemplateCandidates.h"

#include "compose/ComposeText.h"
#include "model/TextUtilities.h"

#include <glib.h>

namespace nalvo::compose {

namespace {

bool anyWordStartsWith(std::string_view name, std::string_view query) {
    std::size_t start = 0;
    while (start <= name.size()) {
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
    if (draftSubject.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
    return std::string(templateSubject);
}

bool canSaveAsTemplate(std::string_view bodyPlain) { return !trimmed(bodyPlain).empty(); }

std::string filteredTemplateShortcut(std::string_view typed) {
    std::string kept;
    const std::string text = nfc(typed);  // ill-formed bytes are replaced first
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (!g_unichar_isalnum(c) && c != '-' && c != '_') continue;
        kept.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    return model::lowercased(kept);
}

std::string trimmedTemplateName(std::string_view typed) {
    std::string text(typed);
    const auto isBlank = [](const char* p) {
        const gunichar c = g_utf8_get_char(p);
        return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
    };
    std::size_t start = 0;
    while (start < text.size() && isBlank(text.c_str() + start))
        start = static_cast<std::size_t>(g_utf8_next_char(text.c_str() + start) - text.c_str());
    text.erase(0, start);
    std::size_t end = text.size();
    while (end > 0) {
        const char* previous = g_utf8_find_prev_char(text.c_str(), text.c_str() + end);
        if (!previous || !isBlank(previous)) break;
        end = static_cast<std::size_t>(previous - text.c_str());
    }
    text.erase(end);
    return text;
}

state::MailTemplate templateFromDraft(std::string name, std::string shortcut, std::string_view draftSubject,
                                      bool includeSubject, const std::optional<std::string>& accountEmail,
                                      bool onlyThisAccount, std::string bodyHTML) {
    state::MailTemplate made;
    made.name = std::move(name);
    made.shortcut = std::move(shortcut);
    const bool hasSubject = draftSubject.find_first_not_of(" \t") != std::string_view::npos;
    if (includeSubject && hasSubject) made.subject = std::string(draftSubject);
    if (onlyThisAccount && accountEmail) made.accountEmail = accountEmail;
    made.bodyHTML = std::move(bodyHTML);
    return made;
}

}  // namespace nalvo::compose
