#pragma once

#include "base/Task.h"
#include "model/MailThread.h"

#include <vector>

namespace nalvo::state {

class AppState;
class MailboxList;

// The listed conversations holding a selected message, in list order.
std::vector<model::MailThread> selectedThreads(const MailboxList& list);

// Several conversations at once (a selection): one request per account and one undo,
// as archiving or reporting one conversation does. Read, star and importance are set
// on each conversation as for one.
Task<void> archiveThreads(AppState& state, std::vector<model::MailThread> threads);
Task<void> reportThreadsAsSpam(AppState& state, std::vector<model::MailThread> threads);
Task<void> setThreadsUnread(AppState& state, std::vector<model::MailThread> threads, bool unread);
Task<void> setThreadsStarred(AppState& state, std::vector<model::MailThread> threads, bool starred);
Task<void> setThreadsImportant(AppState& state, std::vector<model::MailThread> threads, bool important);

}  // namespace nalvo::state
