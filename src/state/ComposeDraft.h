#pragma once

#include "base/UUID.h"
#include "model/ComposeAttachment.h"

#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {

// How a draft began.
enum class ComposeMode { newMessage, reply, replyAll, forward };

// The parts of a draft that count as unsaved changes; two equal snapshots mean
// nothing changed.
struct ComposeDraftSnapshot {
    UUID accountId;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string bodyPlain;
    std::string bodyHTML;
    bool isRichBody = false;
    std::vector<std::string> attachmentKeys;

    friend bool operator==(const ComposeDraftSnapshot&, const ComposeDraftSnapshot&) = default;
};

// The original message shown and quoted under a reply or forward.
struct QuotedMessage {
    std::string attribution;
    std::string text;
    std::optional<std::string> html;
    std::optional<std::string> displayHTML;

    friend bool operator==(const QuotedMessage&, const QuotedMessage&) = default;
};

// A message being written; one compose window per draft id. Compared on every
// field, so storing an unchanged draft announces nothing.
struct ComposeDraft {
    UUID id;
    UUID accountId;
    ComposeMode mode = ComposeMode::newMessage;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string bodyPlain;
    std::string bodyHTML;
    bool isRichBody = false;
    std::vector<model::ComposeAttachment> attachments;
    std::optional<std::string> threadId;
    std::optional<std::string> inReplyTo;
    std::optional<std::string> references;
    std::optional<UUID> sourceMessageId;
    std::optional<std::string> prefilledSignatureHTML;
    std::optional<std::string> gmailDraftId;
    std::optional<std::string> gmailMessageId;
    std::optional<ComposeDraftSnapshot> baselineSnapshot;
    bool archivesAfterSend = false;
    std::optional<QuotedMessage> quotedOriginal;

    friend bool operator==(const ComposeDraft&, const ComposeDraft&) = default;
};

}  // namespace nalvo::state
