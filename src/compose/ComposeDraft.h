#pragma once

#include "base/UUID.h"
#include "model/ComposeAttachment.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::compose {

// How a draft began. Its raw values are the stored and encoded form.
enum class ComposeMode { newMessage, reply, replyAll, forward };

std::string_view rawValue(ComposeMode mode);
// Exact, case-sensitive match of a raw value; anything else gives none.
std::optional<ComposeMode> composeModeFromRaw(std::string_view raw);

// The file-system path of an attachment's "file://" URL; other text is taken as a
// path already.
std::string attachmentFilePath(const std::string& url);

// The parts of a draft that count as unsaved changes; two equal snapshots mean
// nothing changed. Its texts are NFC, so equality is canonical equivalence.
struct ComposeDraftSnapshot {
    UUID accountId;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string bodyPlain;
    std::string bodyHTML;
    bool isRichBody = false;
    std::vector<std::string> attachmentKeys;  // "name|size|path", sorted

    friend bool operator==(const ComposeDraftSnapshot&, const ComposeDraftSnapshot&) = default;
};

// The original shown and quoted under a reply; forwards carry none.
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

    ComposeDraftSnapshot snapshot() const;
    std::string windowTitle() const;
    // Nothing worth keeping: no recipients, subject or attachments and an empty body.
    bool isEffectivelyEmpty() const;
    // Only white space, or only the signature the draft was created with.
    bool bodyIsEffectivelyEmpty() const;
    // Against the baseline when there is one, else "has content".
    bool hasUnsavedChanges() const;

    friend bool operator==(const ComposeDraft&, const ComposeDraft&) = default;
};

}  // namespace nalvo::compose
