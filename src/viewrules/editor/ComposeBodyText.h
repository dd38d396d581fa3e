#pragma once

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"
#include "editor/ComposeImages.h"
#include "editor/MailTemplate.h"
#include "editor/TextRegex.h"
#include "base/Scheduler.h"
#include "base/TaskHandle.h"
#include "model/MailAddress.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::editor {

using RecipientAddress = model::MailAddress;

using ComposeImageItem = ComposeImages::Item;

// One change of the storage, as the view mirrors it: `oldRange` of the text before
// the change became `newLength` units. The same counts in characters (code points),
// which is how the on-screen buffer counts. An attribute-only change keeps its length
// and has `textChanged` false.
struct StorageEdit {
    TextRange oldRange;
    std::int32_t newLength = 0;
    std::int32_t charStart = 0;
    std::int32_t oldCharLength = 0;
    std::int32_t newCharLength = 0;
    bool textChanged = true;
    bool wholeText = false;  // a load: everything was replaced
};

// The body being typed, with everything the text view adds to plain editing: typing
// attributes, its own undo history of changes, Markdown typing rules, completion of
// templates and people, placeholders, paste clean-up and image insertion. It holds no
// widget: the on-screen view mirrors `text()` through `onStorageEdited` and reports
// the user's typing, deleting and caret moves here.
class ComposeBodyText {
public:
    struct PendingMention {
        TextRange range;
        std::vector<RecipientAddress> people;
    };
    struct PendingTemplate {
        TextRange range;
        std::vector<MailTemplate> templates;
    };
    enum class CompletionMovement { returnKey, tab, other };

    explicit ComposeBodyText(std::shared_ptr<const FontCatalog> fonts = FontCatalog::shared());

    // Settings and callbacks the owner sets; an unset callback switches its behaviour off.
    std::function<void()> onTabBackward;
    std::optional<Font> pasteFont;
    bool pasteKeepsColors = false;
    std::function<void(bool)> onFileDrag;
    std::function<void(const std::vector<std::filesystem::path>&)> onDropFiles;
    // Dropped pictures that were not inserted, one sentence each saying why.
    std::function<void(const std::vector<std::string>&)> onDropRefused;
    // Where dropped and pasted pictures are read (its workers) and inserted; the
    // thread's current scheduler when unset. Outlives the body.
    Scheduler* scheduler = nullptr;
    bool markdownShortcuts = false;
    bool isShowingMarkdownSource = false;
    Font baseFont;
    std::function<std::vector<RecipientAddress>(const std::string&)> mentionCandidates;
    std::function<void(const RecipientAddress&)> onMention;
    std::optional<PendingMention> pendingMention;
    std::function<std::vector<MailTemplate>(const std::string&)> templateCandidates;
    std::function<void(const MailTemplate&, TextRange)> onTemplatePicked;
    bool hadCodeBlocks = false;
    bool editable = true;
    std::optional<PendingTemplate> pendingTemplate;

    // What the view and the owner listen to.
    std::function<void(const StorageEdit&)> onStorageEdited;
    std::function<void()> onTextDidChange;       // the platform's change notification
    std::function<void()> onSelectionDidChange;
    std::function<void()> onNeedsDisplay;        // code-block backgrounds to redraw
    std::function<void()> onCompletionChanged;   // a pending completion opened, changed or closed

    const AttributedText& text() const { return text_; }
    // The code points before a UTF-16 index and the UTF-16 index after a count of code
    // points, as countChar32(0, index) and moveIndex32(0, count) of the text, without
    // walking it: a long body answers these several times per key.
    std::int32_t charOffset(std::int32_t index) const;
    std::int32_t indexAtCharOffset(std::int32_t offset) const;
    TextRange selection() const { return selection_; }
    const TextAttributes& typingAttributes() const { return typing_; }
    void setTypingAttributes(TextAttributes attributes);
    const std::vector<TextRange>& codeBlockRanges() const { return codeBlocks_; }
    const FontCatalog& fonts() const { return *fontsOwner_; }

    // The selection as the user or a command sets it; like the platform, the typing
    // attributes follow the text at the new selection.
    void setSelectedRange(TextRange range);
    // Only the selection: the typing attributes stay.
    void placeSelection(TextRange range);

    // Whole-text load (no undo, no change notification).
    void loadText(AttributedText text);

    // Storage primitives: the change is mirrored, nothing else happens.
    void replaceCharacters(TextRange range, const AttributedText& replacement);
    void changeAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    // The platform's permission for a change; registers the undo step.
    bool shouldChangeText(TextRange range, const std::optional<icu::UnicodeString>& replacement);
    void breakUndoCoalescing();
    void beginUndoGroup();
    void endUndoGroup();
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void undo();
    void redo();

    // The after-edit step: attachments, the change notification, code blocks.
    void didChangeText();
    void normalizeAttachments();

    // Typing, as the platform routes it: replaces the selection (or the range).
    void insertText(const icu::UnicodeString& inserted, std::optional<TextRange> replacementRange = std::nullopt);
    void insertNewline();
    // A deletion the user asked for (Backspace, Delete, cut).
    void deleteRange(TextRange range);
    // Tab and Shift+Tab; false when the platform should act.
    bool insertTab();
    bool insertBacktab();

    // The undoable replacement of the Markdown rules.
    void replaceText(TextRange range, const AttributedText& replacement);
    void applyMarkdownAfterTyping(UChar32 character);
    bool handleMarkdownNewline();
    TextAttributes plainTypingAttributes() const;

    // Completion.
    void updateMentionCompletion();
    void updateTemplateCompletion();
    // The rows the completion list shows; the first is selected.
    std::vector<std::string> completionRows() const;
    void insertCompletion(const std::string& row, CompletionMovement movement);
    void cancelCompletion();
    void insertMention(const RecipientAddress& person, TextRange range);
    bool selectNextPlaceholder();
    void dropPlaceholderTypingAttributes();
    // Every mentioned address in the text.
    std::vector<std::string> mentionedAddresses() const;

    // Paste: rich or plain text as the clipboard gave it, cleaned, one undo step.
    void paste(const AttributedText& pasted);
    void pasteAsMarkdown(const std::optional<std::string>& plain);
    // Paste and Match Style: the plain text in the typing attributes, one undo step.
    void pasteAsPlainText(const std::string& plain);
    // Images as inline images (each followed by a line break) over the selection or at
    // a character index; one undo step. False when nothing was inserted.
    bool insertImages(const std::vector<ComposeImageItem>& items, std::int32_t location, bool replacingSelection);
    // A drop of files: the rest go to `onDropFiles` at once; images are read and
    // decoded off the main thread (on the current scheduler's workers), then
    // inserted at the index and `inserted` is called. False when the view takes no
    // file drops.
    bool dropFiles(const std::vector<std::filesystem::path>& files, std::int32_t location,
                   std::function<void()> inserted = {});
    // A pasted picture: `bytes` gives its file bytes and runs on a worker (it may
    // encode), where the picture is decoded and prepared too; then it goes in over the
    // selection of that moment and `inserted` is called. The main thread never waits
    // for it, nor for the decode budget. Nothing happens for bytes that are no picture.
    void pasteImage(std::function<std::vector<std::uint8_t>()> bytes, std::function<void()> inserted = {});
    // The stored picture of an inline image whose attachment came without it (a body
    // loaded from HTML): decoded on a worker, then given to `loaded` on this thread.
    // Once per id while one is under way; nothing for a picture that cannot be read.
    void loadPicture(const std::string& cid,
                     std::function<void(std::shared_ptr<const model::ImageThumbnail>)> loaded);

private:
    enum class Coalescing { none, typing, deleting, selectionDeleted };
    // One change as the undo history keeps it: the text holds at `location` `length`
    // units where it held `other` before. Applying it swaps the two, so the same record
    // takes the change back and brings it again.
    struct Change {
        std::int32_t location = 0;
        std::int32_t length = 0;
        AttributedText other;
        bool textChanged = true;
    };
    struct UndoStep {
        std::vector<Change> changes;
        TextRange selectionBefore;
        TextRange selectionAfter;
    };
    void registerUndo(Coalescing kind);
    void recordChange(TextRange range, std::int32_t newLength, bool textChanged);
    void applyChange(Change& change);
    void finishReplay(TextRange selection);
    void emitAttributeEdit(TextRange range);
    void emitEdit(TextRange oldRange, std::int32_t newLength, std::int32_t oldCharLength, bool textChanged);
    void typingAttributesFromText();
    TextRange currentParagraphRange() const;
    TextRange paragraphAround(std::int32_t index) const;
    icu::UnicodeString paragraphPrefix() const;
    void applyBlockShortcut(int kind, int level, std::int32_t paragraphStart, std::int32_t markerLength);
    bool endListItemOnReturn();
    void insertPlainNewline();
    void refreshCodeBlocks();
    void noteChange(TextRange range, std::int32_t removed);
    void findSurrogatePairs();
    void updateSurrogatePairs(TextRange oldRange, std::int32_t newLength);
    template <typename Pending, typename Candidates>
    void updateCompletion(const std::optional<TextRegex>& regex, const Candidates& candidates,
                          std::optional<Pending>& pending);

    std::shared_ptr<const FontCatalog> fontsOwner_;
    const FontCatalog& fonts_;
    AttributedText text_;
    std::vector<std::int32_t> surrogatePairs_;  // where each surrogate pair of the text starts, ascending
    TextRange selection_;
    TextAttributes typing_;
    std::vector<TextRange> codeBlocks_;
    std::optional<TextRange> changed_;  // what changed since the last code-block refresh
    std::vector<UndoStep> undo_;
    std::vector<UndoStep> redo_;
    bool replaying_ = false;  // undo or redo at work: its changes are not recorded
    Coalescing coalescing_ = Coalescing::none;
    int groupDepth_ = 0;
    bool groupRegistered_ = false;
    // Dropped images being read and pictures being loaded; they stop when the body goes away.
    std::vector<TaskHandle> imageReads_;
    std::set<std::string> picturesLoading_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

public:
    ~ComposeBodyText();
    ComposeBodyText(const ComposeBodyText&) = delete;
    ComposeBodyText& operator=(const ComposeBodyText&) = delete;
};

// Whether a file name's extension names an image type.
bool isImageFileName(const std::filesystem::path& file);

}  // namespace nalvo::editor
