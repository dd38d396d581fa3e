/*
 * Builds conversations for list tests from short descriptions of their messages, leaving sender
 * and snippet for the test to fill in.
 */
#pragma once

#include "model/MailThread.h"

#include <string>
#include <vector>

namespace nalvo::list::testing {

struct MessageShape {
    std::vector<std::string> labels;
    bool unread = false;
    bool starred = false;
    bool attachments = false;
    std::int64_t minute = 0;
};

// A conversation of messages given newest first.
inline model::MailThread makeThread(const std::vector<MessageShape>& shapes, const std::string& subject = "Hello") {
    model::MailThread thread;
    thread.accountId = UUID::random();
    thread.gmailThreadId = "t1";
    // The key is made from the account and thread ids, so both have to be set first.
    thread.id = model::MailThread::conversationKey(thread.accountId, thread.gmailThreadId);
    for (const auto& shape : shapes) {
        model::MailMessage message;
        message.id = UUID::random();
        message.accountId = thread.accountId;
        message.gmailThreadId = thread.gmailThreadId;
        message.subject = subject;
        message.labelIds = shape.labels;
        message.isUnread = shape.unread;
        message.isStarred = shape.starred;
        message.hasAttachments = shape.attachments;
        // Minute 2 adds 120000 ms to the fixed start. Messages are not sorted by it: they keep the
        // order given.
        message.date = Instant::fromUnixMilliseconds(1767225600000LL + shape.minute * 60000);
        thread.messages.push_back(message);
    }
    return thread;
}

}  // namespace nalvo::list::testing
