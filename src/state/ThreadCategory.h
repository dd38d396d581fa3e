#pragma once

#include "model/MailThread.h"
#include "state/InboxCategory.h"

#include <vector>

namespace nalvo::state {

// The inbox tab a conversation is shown under: the first category of `categories`
// (primary skipped) whose Gmail label one of its inbox messages carries (all its
// messages when none is in the inbox); primary otherwise.
InboxCategory inboxCategoryOfThread(const model::MailThread& thread, const std::vector<InboxCategory>& categories);

}  // namespace nalvo::state
