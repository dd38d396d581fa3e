/*
 * Answers questions about a message being written: whether it has content, whether it changed, and
 * what its window is called. hasUnsavedChanges compares a fresh snapshot with the stored baseline,
 * and falls back on isEffectivelyEmpty while there is none.
 */
#include "compose/ComposeDraft.h"

#include "compose/ComposeText.h"

#include <algorithm>

#include <glib.h>

namespace nalvo::compose {

namespace {

// Indexed by the enum's value, so the order has to match ComposeMode, and a new mode also needs
// the loop bound in composeModeFromRaw raised.
constexpr std::string_view kModeRaw[] = {"newMessage", "reply", "replyAll", "forward"};

}  // namespace

std::string attachmentFilePath(const std::string& url) {
    if (url.rfind("file:", 0) != 0) return url;
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    if (path == nullptr) return url;
    std::string out(path);
    g_free(path);
    return out;
}

std::string_view rawValue(ComposeMode mode) { return kModeRaw[static_cast<int>(mode)]; }

std::optional<ComposeMode> composeModeFromRaw(std::string_view raw) {
    for (int i = 0; i < 4; ++i) {
        if (kModeRaw[i] == raw) return static_cast<ComposeMode>(i);
    }
    return std::nullopt;
}

ComposeDraftSnapshot ComposeDraft::snapshot() const {
    ComposeDraftSnapshot s;
    s.accountId = accountId;
    // Address fields and subject are trimmed, so a stray space at their ends is no change; the
    // bodies are not, so there it is one.
    s.to = nfc(trimmed(to));
    s.cc = nfc(trimmed(cc));
    s.bcc = nfc(trimmed(bcc));
    s.subject = nfc(trimmed(subject));
    s.bodyPlain = nfc(bodyPlain);
    s.bodyHTML = nfc(bodyHTML);
    s.isRichBody = isRichBody;
    for (const auto& attachment : attachments) {
        s.attachmentKeys.push_back(
            nfc(attachment.filename + "|" + std::to_string(attachment.size) + "|" + attachmentFilePath(attachment.url)));
    }
    // Byte order of UTF-8 is the order of the scalar values.
    std::sort(s.attachmentKeys.begin(), s.attachmentKeys.end());
    return s;
}

std::string ComposeDraft::windowTitle() const {
    std::string title = trimmed(subject);
    if (!title.empty()) return title;
    switch (mode) {
    case ComposeMode::reply: return "Reply";
    case ComposeMode::replyAll: return "Reply All";
    case ComposeMode::forward: return "Forward";
    case ComposeMode::newMessage: break;
    }
    return gmailDraftId ? "Draft" : "New Message";
}

bool ComposeDraft::isEffectivelyEmpty() const {
    return trimmed(to).empty() && trimmed(cc).empty() && trimmed(bcc).empty() && trimmed(subject).empty() &&
           attachments.empty() && bodyIsEffectivelyEmpty();
}

bool ComposeDraft::bodyIsEffectivelyEmpty() const {
    const std::string html = trimmed(bodyHTML);
    if (trimmed(bodyPlain).empty() && html.empty()) return true;
    if (prefilledSignatureHTML) {
        const std::string signature = trimmed(*prefilledSignatureHTML);
        // Only the HTML body is compared with the signature. A blank signature proves nothing, so
        // a body with content then counts as written.
        if (!signature.empty()) return canonicallyEqual(html, signature);
    }
    return false;
}

bool ComposeDraft::hasUnsavedChanges() const {
    if (baselineSnapshot) return snapshot() != *baselineSnapshot;
    return !isEffectivelyEmpty();
}

}  // namespace nalvo::compose
