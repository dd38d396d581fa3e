#pragma once

#include "base/Instant.h"
#include "state/ComposeDraft.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::compose_rules {

using state::ComposeDraft;

// Gmail refuses messages over 25 MiB; exactly this many bytes of attachments pass.
inline constexpr std::int64_t kAttachmentLimitBytes = 25 * 1'048'576;

// Why Send is blocked, or none. Only To counts as a recipient.
std::optional<std::string> sendBlockReason(const ComposeDraft& draft);

// What the window's busy flags allow.
struct BusyFlags {
    bool isSending = false;
    bool isSavingDraft = false;
    bool isDeletingDraft = false;
    bool isHeld = false;
    bool any() const { return isSending || isSavingDraft || isDeletingDraft || isHeld; }
};
bool isSendDisabled(const ComposeDraft& draft, const BusyFlags& busy);

// The line above the action bar: an error wins (leading edge), else the block reason
// (trailing edge, under Send).
struct MessageLine {
    std::string text;
    bool trailing = false;
    friend bool operator==(const MessageLine&, const MessageLine&) = default;
};
std::optional<MessageLine> messageLine(const std::optional<std::string>& errorMessage,
                                       const std::optional<std::string>& blockReason);

// Closing without sending: at once, or after asking whether to keep a draft.
enum class CloseDecision { closeNow, ask };
CloseDecision closeDecision(const ComposeDraft& draft, bool isHeld);

// The Send control. A plain button for new messages (or without Send and Archive);
// for a draft in a conversation a split button whose title part does what the title
// says and whose arrow holds both choices.
struct SendMenuItem {
    std::string title;
    bool archive = false;
    friend bool operator==(const SendMenuItem&, const SendMenuItem&) = default;
};
struct SendControl {
    bool isSplit = false;
    std::string title;
    std::string help;
    bool primaryArchives = false;
    std::vector<SendMenuItem> menu;  // split only
    // Ctrl+Return and Ctrl+Shift+Return: whether each archives.
    bool controlReturnArchives = false;
    std::optional<bool> controlShiftReturnArchives;  // none: the key is not bound
    friend bool operator==(const SendControl&, const SendControl&) = default;
};
SendControl sendControl(bool sendAndArchiveEnabled, bool sendAndArchiveIsDefault, bool draftHasThread);

// Whole seconds shown while a queued send waits: the ceiling, never below 0.
std::int64_t countdownSeconds(Instant sendAt, Instant now);
std::string countdownText(Instant sendAt, Instant now);

// The Cc and Bcc rows: by preference, by request, or while either holds any text.
bool showsCcBcc(bool alwaysShowCcBcc, bool ccBccRequested, const ComposeDraft& draft);
// The From row offers a choice only for a new message with two or more accounts.
bool showsFromPicker(std::size_t accountCount, const ComposeDraft& draft);

// The focusable fields and the Tab order between them.
enum class FocusField { to, cc, bcc, subject, body };
// Where Tab (forward) or Shift+Tab leaves the focus; none: it stays.
std::optional<FocusField> tabTarget(FocusField from, bool forward, bool showsCcBcc);

// Quitting: the open drafts that would lose typed text (their snapshot differs from
// their baseline, or they have content and no baseline).
std::vector<UUID> draftsWithChanges(const std::vector<ComposeDraft>& drafts);
struct QuitQuestion {
    std::string title;
    std::string message;
    std::string saveTitle;
    std::string discardTitle;
};
// `changedCount` of the `openCount` open compose windows would lose text; the message
// names both counts when some of the open ones have nothing to lose.
QuitQuestion quitQuestion(std::size_t changedCount, std::size_t openCount);

}  // namespace nalvo::compose_rules
