/*
 * Builds conversations purely in memory, one message for each spec in the order given, all sharing
 * the thread's account and Gmail thread id.
 */
#pragma once

#include "model/MailThread.h"

#include <string>
#include <vector>

namespace nalvo::list::testing {

struct MessageSpec {
    std::vector<std::string> labels;
    bool unread = false;
    bool starred = false;
    bool attachments = false;
    // Minutes after a fixed base time: 2 dates the message 120,000 ms later. Nothing sorts by it,
    // so the caller's order must agree.
    std::int64_t minute = 0;
};

// A conversation of messages given newest first.
inline model::MailThread makeThread(const std::vector<MessageSpec>& specs, const std::string& subject = "Hello") {
    model::MailThread thread;
    // New on each call, whereas the Gmail thread id stays the same.
    thread.accountId = UUID::random();
    thread.gmailThreadId = "t1";
    thread.id = model::MailThread::conversationKey(thread.accountId, thread.gmailThreadId);
    for (const auto& spec : specs) {
        model::MailMessage message;
        message.id = UUID::random();
        message.accountId = thread.accountId;
        message.gmailThreadId = thread.gmailThreadId;
        message.subject = subject;
        message.labelIds = spec.labels;
        message.isUnread = spec.unread;
        message.isStarred = spec.starred;
        message.hasAttachments = spec.attachments;
        message.date = Instant::fromUnixMilliseconds(1767225600000LL + spec.minute * 60000);
        thread.messages.push_back(message);
    }
    return thread;
}

}  // namespace nalvo::list::testing
