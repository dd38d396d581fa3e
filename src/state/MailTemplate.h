#pragma once

// The template record lives with the editor that renders it.
#include "editor/MailTemplate.h"

namespace nalvo::state {
using editor::MailTemplate;
using editor::TemplateListReading;
}  // namespace nalvo::state
