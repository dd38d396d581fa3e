#pragma once

#include "state/MailTemplate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::compose {

// The templates a ";" query offers, in list order: the shortcut or a word of the
// name (split at spaces) starts with it, ignoring case; an empty query offers all.
std::vector<state::MailTemplate> templateCandidates(const std::vector<state::MailTemplate>& templates,
                                                    std::string_view query);

// A templates menu row: the name, then three spaces, ";" and the shortcut when it has one.
std::string templateMenuTitle(const state::MailTemplate& mailTemplate);

// "Templates", or the longer hint while ";" completion is on.
std::string_view templatesButtonTooltip(bool templateShortcuts);

// The subject a draft takes with an inserted template: the template's, as stored,
// only while the draft's subject is blank (spaces and tabs) and the template's is
// not; none keeps the draft's.
std::optional<std::string> subjectAfterTemplate(std::string_view draftSubject, std::string_view templateSubject);

// "Save as Template…" needs a body with more than white space and line breaks.
bool canSaveAsTemplate(std::string_view bodyPlain);


}  // namespace nalvo::compose
