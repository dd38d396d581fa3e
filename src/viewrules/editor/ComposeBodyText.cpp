/*
 * Edits the text of a message body: selection, typing attributes, undo, Markdown shortcuts,
 * completion lists, pasting and images. An edit first registers an undo step, then
 * replaceCharacters or changeAttributes records in that step what is about to be replaced, changes
 * the storage and reports a StorageEdit. didChangeText must follow: it drops foreign attachments,
 * tells the listener and refreshes the code blocks. Typing one grapheme also runs the Markdown
 * shortcuts and updates the completions. Files and pictures are read in background tasks, which
 * touch the body again only while its lifetime token is alive.
 */
#include "viewrules/editor/ComposeBodyText.h"

#include "base/ASCIIText.h"
#include "base/Background.h"
#include "base/Task.h"
#include "editor/ComposeImages.h"
#include "editor/HTMLImport.h"
#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"
#include "editor/TextRegex.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <set>

namespace nalvo::editor {

namespace {

// Undo steps kept; registerUndo drops the oldest once there are more.
constexpr std::size_t undoLimit = 200;

Color mentionColor() { return Color::srgb(0.1, 0.45, 0.91); }

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// One grapheme, as the user typed it: a key press, not a paste or dictation.
bool isOneGrapheme(const icu::UnicodeString& text) {
    if (text.isEmpty()) return false;
    if (text.length() == 1) return true;
    UErrorCode status = U_ZERO_ERROR;
    // Creating an iterator is costly, so each thread keeps one. If none could be made, one code
    // point has to pass for one grapheme; that misses an emoji with a skin tone, which is two code
    // points but one grapheme.
    thread_local std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!breaks) return text.countChar32() == 1;
    breaks->setText(text);
    breaks->first();
    // The first boundary after 0 ends the first grapheme: only when it is also the end of the text
    // is there just one.
    return breaks->next() == text.length();
}

// What "mailto:" plus the address needs to be a URL.
bool formsMailtoURL(const std::string& address) {
    if (address.empty()) return false;
    // The byte is taken as unsigned so that the bytes of non-ASCII UTF-8, 0x80 and up, pass the
    // check; as negative numbers they would count as control characters.
    return std::ranges::none_of(address, [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || std::string_view("<>\"{}|\\^`").find(char(c)) != std::string_view::npos;
    });
}

struct Trigger {
    std::optional<TextRange> range;  // trigger character to caret, relative to the prefix
    icu::UnicodeString query;
};

// The match may begin with the blank before the trigger character and end with one after the
// query. For the prefix "Hi @an " the match is " @an " at 2; the range becomes 3 to 7 and the
// query "an".
Trigger findTrigger(const std::optional<TextRegex>& regex, const icu::UnicodeString& prefix) {
    if (!regex) return {};
    auto match = regex->firstMatch(prefix);
    if (!match) return {};
    TextRange r = match->range();
    std::int32_t start = r.location;
    std::int32_t end = r.end();
    while (start < end && isSpaceOrTab(prefix.charAt(start))) ++start;
    std::int32_t trimmedEnd = end;
    while (trimmedEnd > start && isSpaceOrTab(prefix.charAt(trimmedEnd - 1))) --trimmedEnd;
    if (start >= trimmedEnd) return {};
    Trigger t;
    // The range runs to the untrimmed end, the caret, so that picking a row also replaces a blank
    // typed after the query.
    t.range = TextRange{start, end - start};
    t.query = prefix.tempSubString(start + 1, trimmedEnd - start - 1);
    return t;
}

// insertCompletion finds the picked template by comparing this text with the row, so the list and
// the lookup must both use this function.
std::string templateRow(const MailTemplate& t) {
    return t.shortcut.empty() ? t.name : t.name + "  ;" + t.shortcut;
}

// The address in angle brackets at the end, or alone, is what insertCompletion recognises a person
// by; a new format has to keep that or change the lookup too.
std::string mentionRow(const RecipientAddress& person) {
    if (person.name && !person.name->empty()) return *person.name + " <" + person.email + ">";
    return person.email;
}

}  // namespace

bool isImageFileName(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The extension comes with its dot, so a size below 2 means none or a lone dot, and substr(1)
    // below has a letter to give.
    if (extension.size() < 2) return false;
    return InlineImageStore::mimeTypeForExtension(extension.substr(1)).has_value() ||
           ComposeImages::isImageExtension(extension.substr(1));
}

// Members are initialised in the order of their declaration: baseFont has to come before
// fontsOwner_, whose move empties `fonts`, and fontsOwner_ before fonts_, which is made from it.
ComposeBodyText::ComposeBodyText(std::shared_ptr<const FontCatalog> fonts)
    : baseFont(fonts->systemFont()), fontsOwner_(std::move(fonts)), fonts_(*fontsOwner_) {
    typing_ = defaultTextAttributes(fonts_);
}

// The attachment goes, or the next typed letters would carry the image of the character the
// attributes came from.
void ComposeBodyText::setTypingAttributes(TextAttributes attributes) {
    attributes.attachment.reset();
    typing_ = std::move(attributes);
}

// Takes over the look of the text at the selection: its first character, or for a caret the one
// before it. At a paragraph start the character after the caret counts instead, so a line does not
// inherit from the one above. In "ab\ncd" caret 2 looks at "b" and caret 3 at "c". An empty text
// keeps the attributes there were.
void ComposeBodyText::typingAttributesFromText() {
    if (text_.empty()) return;
    const auto& s = text_.string();
    const std::int32_t length = text_.length();
    std::int32_t index = 0;
    if (selection_.length > 0) {
        index = selection_.location;
    } else {
        const std::int32_t caret = selection_.location;
        const bool paragraphStart = caret == 0 || isParagraphSeparator(s.charAt(caret - 1));
        index = paragraphStart && caret < length ? caret : caret - 1;
    }
    // A caret after a final line break has no character of its own paragraph to look at and takes
    // the attributes of that break.
    index = std::clamp(index, 0, length - 1);
    TextAttributes attributes = text_.attributesAt(index);
    attributes.attachment.reset();
    // An image carries no font of its own: keep typing in the font there was.
    if (!attributes.font) attributes.font = typing_.font;
    typing_ = std::move(attributes);
}

// Moving the selection ends the run of typing, so what is typed next is a new undo step. Edits
// inside this class use placeSelection instead, which leaves the typing attributes, undo and the
// listener alone.
void ComposeBodyText::setSelectedRange(TextRange range) {
    placeSelection(range);
    typingAttributesFromText();
    breakUndoCoalescing();
    if (onSelectionDidChange) onSelectionDidChange();
}

void ComposeBodyText::placeSelection(TextRange range) {
    const std::int32_t length = text_.length();
    // The location is bounded first, because the room left for the length depends on it.
    range.location = std::clamp(range.location, 0, length);
    range.length = std::clamp(range.length, 0, length - range.location);
    selection_ = range;
}

void ComposeBodyText::loadText(AttributedText text) {
    StorageEdit edit;
    edit.oldRange = {0, text_.length()};
    edit.oldCharLength = text_.string().countChar32();
    // A load replaces everything: the one change that copies the whole text.
    recordChange(edit.oldRange, text.length(), true);
    // recordChange had to copy the old text before this line replaces it. The surrogate table and
    // the new counts read text_, so they come after.
    text_ = std::move(text);
    findSurrogatePairs();
    edit.newLength = text_.length();
    edit.newCharLength = text_.string().countChar32();
    edit.wholeText = true;
    placeSelection({0, 0});
    // The code blocks are computed afresh here, so a change noted before the load must not reach
    // the next refreshCodeBlocks: its range belongs to the old text.
    changed_.reset();
    codeBlocks_ = MarkdownFormatting::codeBlockRanges(text_);
    hadCodeBlocks = !codeBlocks_.empty();
    if (onStorageEdited) onStorageEdited(edit);
}

// Changes the storage without opening an undo step or calling didChangeText: callers register the
// step before and notify after. Out of range input is cut to the text.
void ComposeBodyText::replaceCharacters(TextRange range, const AttributedText& replacement) {
    const std::int32_t length = text_.length();
    range.location = std::clamp(range.location, 0, length);
    range.length = std::clamp(range.length, 0, length - range.location);
    StorageEdit edit;
    edit.oldRange = range;
    // Offsets and counts of the old text, and the copy for undo, have to be taken before
    // text_.replace. The start stays valid afterwards, since nothing before it changes.
    edit.charStart = charOffset(range.location);
    edit.oldCharLength = text_.string().countChar32(range.location, range.length);
    recordChange(range, replacement.length(), true);
    text_.replace(range, replacement);
    updateSurrogatePairs(range, replacement.length());
    noteChange({range.location, replacement.length()}, range.length - replacement.length());
    edit.newLength = replacement.length();
    edit.newCharLength = replacement.string().countChar32();
    // The text may have become shorter than the selection reaches, so it is clamped again.
    placeSelection(selection_);
    if (onStorageEdited) onStorageEdited(edit);
}

// Only the attributes change, so the length before and after is the same and undo keeps the old
// slice with its attributes. An empty range is neither recorded nor reported.
void ComposeBodyText::changeAttributes(TextRange range, const std::function<void(TextAttributes&)>& change) {
    const std::int32_t length = text_.length();
    range.location = std::clamp(range.location, 0, length);
    range.length = std::clamp(range.length, 0, length - range.location);
    if (range.length == 0) return;
    recordChange(range, range.length, false);
    text_.modifyAttributes(range, change);
    emitAttributeEdit(range);
}

void ComposeBodyText::emitAttributeEdit(TextRange range) {
    noteChange(range, 0);
    StorageEdit edit;
    edit.oldRange = range;
    edit.newLength = range.length;
    edit.charStart = charOffset(range.location);
    // The text is the same before and after, so one count serves for both.
    edit.oldCharLength = edit.newCharLength = text_.string().countChar32(range.location, range.length);
    edit.textChanged = false;
    if (onStorageEdited) onStorageEdited(edit);
}

// Turns a UTF-16 index into a code point offset by taking off one for each whole surrogate pair
// before it. With "a", an emoji pair and "b", the pair starts at 1: index 3 has one whole pair
// before it and gives offset 2.
std::int32_t ComposeBodyText::charOffset(std::int32_t index) const {
    index = std::clamp(index, 0, text_.length());
    // A pair counts as one code point once both its units are before the index.
    const auto whole = std::lower_bound(surrogatePairs_.begin(), surrogatePairs_.end(), index - 1);
    return index - std::int32_t(whole - surrogatePairs_.begin());
}

std::int32_t ComposeBodyText::indexAtCharOffset(std::int32_t offset) const {
    if (offset <= 0) return 0;
    // The k-th pair starts at code point pairs[k] - k: those before the offset add a unit each.
    std::size_t low = 0, high = surrogatePairs_.size();
    // Pairs start at least two units apart, so pairs[k] - k keeps growing and a binary search
    // works. For the pair at 1 above, offset 2 finds 1 < 2, adds one unit and gives index 3;
    // offset 1 adds none.
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (surrogatePairs_[middle] - std::int32_t(middle) < offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::min(text_.length(), offset + std::int32_t(low));
}

void ComposeBodyText::findSurrogatePairs() {
    surrogatePairs_.clear();
    const auto& s = text_.string();
    for (std::int32_t i = 0; i + 1 < s.length(); ++i) {
        // The list holds the index of each lead unit in rising order, as the binary searches need.
        // The extra step skips the trail unit; a lone surrogate is not listed and counts as one
        // code point.
        if (U16_IS_LEAD(s.charAt(i)) && U16_IS_TRAIL(s.charAt(i + 1))) surrogatePairs_.push_back(i++);
    }
}

// After `oldRange` became `newLength` units: pairs at and next to the edit are found
// again, those after it move.
void ComposeBodyText::updateSurrogatePairs(TextRange oldRange, std::int32_t newLength) {
    const std::int32_t delta = newLength - oldRange.length;
    // The search starts one unit early because a lead just before the edit may lose its trail or
    // gain one.
    const auto first = std::lower_bound(surrogatePairs_.begin(), surrogatePairs_.end(), oldRange.location - 1);
    const auto last = std::lower_bound(first, surrogatePairs_.end(), oldRange.end() + 1);
    // The later pairs move while `last` is still valid; the erase and insert below would
    // invalidate it. Inserting 3 units at 5 moves a pair from 6 to 9, while one at 5 is found
    // again at 8.
    for (auto later = last; later != surrogatePairs_.end(); ++later) *later += delta;
    std::vector<std::int32_t> found;
    const auto& s = text_.string();
    // The scan ends just past the first unit after the edit, where a pair that began at the old
    // end now lies, and stops short of the last unit since it reads i + 1.
    const std::int32_t stop = std::min(s.length() - 1, oldRange.location + newLength + 1);
    for (std::int32_t i = std::max(0, oldRange.location - 1); i < stop; ++i) {
        if (U16_IS_LEAD(s.charAt(i)) && U16_IS_TRAIL(s.charAt(i + 1))) found.push_back(i++);
    }
    const auto at = surrogatePairs_.erase(first, last);
    surrogatePairs_.insert(at, found.begin(), found.end());
}

// Gathers the edits since the last refreshCodeBlocks in one range, in the coordinates of the
// present text. `removed` is how much shorter the text became, negative when it grew.
void ComposeBodyText::noteChange(TextRange range, std::int32_t removed) {
    if (!changed_) {
        changed_ = range;
        return;
    }
    // Earlier changes after this one moved with it; the union covers both.
    TextRange earlier = *changed_;
    // With an earlier change at 10 to 12, deleting 3 units at 4 moves it to 7 to 9, and the union
    // becomes 4 to 9. The max keeps it from moving in front of the new change.
    if (earlier.location > range.location) earlier.location = std::max(range.location, earlier.location - removed);
    const std::int32_t start = std::min(earlier.location, range.location);
    const std::int32_t end = std::min(text_.length(), std::max(earlier.end(), range.end()));
    changed_ = TextRange{start, std::max(0, end - start)};
}

// Opens a step that holds the selection and no changes yet; recordChange then fills it. No step is
// opened when the group has registered already or when the edit continues the last one: typing
// "abc" gives one step, and a Backspace after it opens another.
void ComposeBodyText::registerUndo(Coalescing kind) {
    if (groupDepth_ > 0 && groupRegistered_) {
        coalescing_ = kind;
        return;
    }
    if (groupDepth_ > 0) groupRegistered_ = true;
    // Typing over a selection deletes it first: both are one step.
    const bool continues = kind != Coalescing::none &&
                           (kind == coalescing_ || (kind == Coalescing::typing && coalescing_ == Coalescing::selectionDeleted));
    if (continues) {
        coalescing_ = kind;
        return;
    }
    // selectionAfter stays empty here, as undo() fills it in when the step is taken back.
    undo_.push_back({{}, selection_, {}});
    if (undo_.size() > undoLimit) undo_.erase(undo_.begin());
    // A new step starts a new line of history, so the steps undone before it cannot be redone.
    redo_.clear();
    coalescing_ = kind;
}

// Called before the storage changes: `range` is about to become `newLength` units. The
// step keeps only what the change replaces, so a key in a long body copies nothing of it.
void ComposeBodyText::recordChange(TextRange range, std::int32_t newLength, bool textChanged) {
    // During undo and redo applyChange turns the changes around itself; recording them again would
    // add them to another step and clear the redo list in the middle of a replay.
    if (replaying_ || (range.length == 0 && newLength == 0)) return;
    // Any other edit makes what was undone meaningless to redo.
    redo_.clear();
    // With no step to add to, the edit is not recorded and cannot be undone, as when a text is
    // loaded into a new body.
    if (undo_.empty()) return;
    auto& changes = undo_.back().changes;
    // Only neighbouring text changes merge. An attribute change gets an entry of its own, and so
    // does the text change after it.
    if (textChanged && !changes.empty() && changes.back().textChanged) {
        Change& last = changes.back();
        // Typing on where the step's last insertion ends.
        if (range.length == 0 && range.location == last.location + last.length) {
            // The insertion replaces nothing, so `other` stays as it is: after one unit at 5, a
            // second at 6 makes the entry 2 units at 5.
            last.length += newLength;
            return;
        }
        // Backspace or Delete next to what the step deleted.
        if (newLength == 0 && last.length == 0 && range.end() == last.location) {
            // Backspace removes what stands before the earlier deletion, so it goes in front and
            // the location moves left. Deleting "c" and then "b" from "abc" leaves "bc" at 1.
            AttributedText removed = text_.substring(range);
            removed.append(last.other);
            last.other = std::move(removed);
            last.location = range.location;
            return;
        }
        // Forward Delete removes at the same place, so the new piece goes behind the kept one and
        // the location stays.
        if (newLength == 0 && last.length == 0 && range.location == last.location) {
            last.other.append(text_.substring(range));
            return;
        }
    }
    // The location holds for the text as it is at this moment, after the step's earlier changes;
    // undo therefore has to go through them backwards.
    changes.push_back({range.location, newLength, text_.substring(range), textChanged});
}

// Swaps the text in the range with the kept one and keeps what was there, so the same entry serves
// undo and then redo. For a typed "abc", undo puts in the empty text and keeps "abc" with length
// 0.
void ComposeBodyText::applyChange(Change& change) {
    const TextRange range{change.location, change.length};
    AttributedText now = text_.substring(range);
    if (change.textChanged) {
        replaceCharacters(range, change.other);
    } else {
        // The characters stay the same, so the surrogate table needs no update and the edit is
        // reported as one of attributes only.
        text_.replace(range, change.other);
        emitAttributeEdit(range);
    }
    change.length = change.other.length();
    change.other = std::move(now);
}

// Asks whether an edit may happen and, if so, opens its undo step, unless the open group has one.
// Call it once per edit, just before the change, and only when a change will follow.
bool ComposeBodyText::shouldChangeText(TextRange, const std::optional<icu::UnicodeString>&) {
    if (!editable) return false;
    registerUndo(Coalescing::none);
    return true;
}

// Makes the next registerUndo open a step even for the same kind of edit, except in a group that
// has one.
void ComposeBodyText::breakUndoCoalescing() { coalescing_ = Coalescing::none; }

void ComposeBodyText::beginUndoGroup() { ++groupDepth_; }

// Groups nest: only the outermost end lets the next edit open a step again, and an end without a
// beginning is ignored.
void ComposeBodyText::endUndoGroup() {
    if (groupDepth_ == 0) return;
    if (--groupDepth_ == 0) groupRegistered_ = false;
}

// Runs while replaying_ is still set, so that edits made by didChangeText, such as dropping an
// attachment, are not recorded and leave the redo list alone.
void ComposeBodyText::finishReplay(TextRange selection) {
    placeSelection(selection);
    typingAttributesFromText();
    coalescing_ = Coalescing::none;
    cancelCompletion();
    didChangeText();
    if (onSelectionDidChange) onSelectionDidChange();
}

void ComposeBodyText::undo() {
    if (undo_.empty() || !editable) return;
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    // The selection at the moment of undo is what redo has to bring back.
    step.selectionAfter = selection_;
    replaying_ = true;
    // Last change first: each location is only right in the text its successors have not touched
    // or have been taken back from.
    for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change) applyChange(*change);
    finishReplay(step.selectionBefore);
    replaying_ = false;
    redo_.push_back(std::move(step));
}

void ComposeBodyText::redo() {
    if (redo_.empty() || !editable) return;
    UndoStep step = std::move(redo_.back());
    redo_.pop_back();
    step.selectionBefore = selection_;
    replaying_ = true;
    // In the order they were made, the reverse of undo, for the same reason.
    for (auto& change : step.changes) applyChange(change);
    finishReplay(step.selectionAfter);
    replaying_ = false;
    undo_.push_back(std::move(step));
}

void ComposeBodyText::normalizeAttachments() {
    if (text_.string().indexOf(char16_t(0xFFFC)) < 0) return;  // the usual case: no attachment at all
    std::vector<TextRange> foreign;
    for (const auto& run : text_.runs()) {
        const auto& attachment = run.attributes->attachment;
        // The ranges are gathered before anything is removed, as an edit would change the runs
        // being walked. The loop below then goes from back to front, which keeps the ranges still
        // to come valid.
        if (attachment && !dynamic_cast<const InlineImageAttachment*>(attachment.get())) foreign.push_back(run.range);
    }
    // An attachment that is not an inline image has no bytes we could store: it goes.
    for (auto range = foreign.rbegin(); range != foreign.rend(); ++range) replaceCharacters(*range, AttributedText());
}

// Keeps typing in a body without code blocks cheap: only the runs of the noted change are looked
// at, and the whole text is searched just when they bring code, when there were blocks before, or
// when no change was noted.
void ComposeBodyText::refreshCodeBlocks() {
    // Without code blocks before, only a change that brought code-block text can make one.
    if (!hadCodeBlocks && changed_) {
        bool brought = false;
        for (const auto& run : text_.runs(*changed_)) brought = brought || run.attributes->markdownCodeBlock;
        changed_.reset();
        if (!brought) return;
    }
    changed_.reset();
    codeBlocks_ = MarkdownFormatting::codeBlockRanges(text_);
    if (!codeBlocks_.empty()) {
        hadCodeBlocks = true;
        if (onNeedsDisplay) onNeedsDisplay();
    } else if (hadCodeBlocks) {
        // The last block is gone: one more redraw takes its drawing away, and later changes are
        // back to the short check.
        hadCodeBlocks = false;
        if (onNeedsDisplay) onNeedsDisplay();
    }
}

// The order matters: the listener gets the text after foreign attachments are gone, and the code
// blocks come last because dropping an attachment is a change they must take in.
void ComposeBodyText::didChangeText() {
    normalizeAttachments();
    if (onTextDidChange) onTextDidChange();
    refreshCodeBlocks();
}

// Text typed over a selected placeholder is real text. With the placeholder mark left on,
// selectNextPlaceholder would stop at it again.
void ComposeBodyText::dropPlaceholderTypingAttributes() {
    if (selection_.length == 0 || selection_.location >= text_.length()) return;
    if (!text_.attributesAt(selection_.location).templatePlaceholder) return;
    typing_.templatePlaceholder.reset();
    typing_.backgroundColor.reset();
}

// Replaces the selection, or the given range, with text in the typing attributes. The edit and
// both notifications come first; the Markdown shortcut and the completions then work on the text
// with the new character in it.
void ComposeBodyText::insertText(const icu::UnicodeString& inserted, std::optional<TextRange> replacementRange) {
    // This looks at the selection as it was, so it has to run before a replacement range takes its
    // place.
    dropPlaceholderTypingAttributes();
    if (replacementRange) placeSelection(*replacementRange);
    const TextRange range = selection_;
    if (!editable) return;
    registerUndo(Coalescing::typing);
    replaceCharacters(range, AttributedText(inserted, typing_));
    placeSelection({range.location + inserted.length(), 0});
    didChangeText();
    if (onSelectionDidChange) onSelectionDidChange();
    // Longer input, such as a paste or dictation, sets off no shortcut and opens no completion
    // list.
    if (!isOneGrapheme(inserted)) return;
    if (markdownShortcuts && !isShowingMarkdownSource) applyMarkdownAfterTyping(inserted.char32At(0));
    updateMentionCompletion();
    // A mention is asked for first, and templates only when it has found no one.
    if (!pendingMention) updateTemplateCompletion();
}

void ComposeBodyText::deleteRange(TextRange range) {
    // Compared before placeSelection below overwrites the selection; it tells a deleted selection
    // from a Backspace or Delete of text next to the caret.
    const bool wasSelection = selection_.length > 0 && range == selection_;
    placeSelection(range);
    range = selection_;
    if (range.length == 0 || !editable) return;
    // Like the platform, what is typed next looks like what was deleted, but a
    // deleted placeholder leaves no placeholder behind.
    TextAttributes deleted = text_.attributesAt(range.location);
    if (deleted.templatePlaceholder) {
        deleted.templatePlaceholder.reset();
        deleted.backgroundColor.reset();
    }
    registerUndo(Coalescing::deleting);
    // Set after registering, so the deletion itself is judged as deleting, but typing right after
    // it joins its step: select a word, delete it, type another, and one undo brings the first
    // back.
    if (wasSelection) coalescing_ = Coalescing::selectionDeleted;
    replaceCharacters(range, AttributedText());
    placeSelection({range.location, 0});
    // An image may have no font, so its attributes are not taken over; the text around the caret
    // supplies them.
    if (deleted.attachment) {
        typingAttributesFromText();
    } else {
        setTypingAttributes(deleted);
    }
    cancelCompletion();
    didChangeText();
    if (onSelectionDidChange) onSelectionDidChange();
}

TextRange ComposeBodyText::currentParagraphRange() const { return paragraphAround(selection_.location); }

// The paragraph that holds the index, its terminator included; at the very end of a
// text that ends in a line break, the empty paragraph there.
TextRange ComposeBodyText::paragraphAround(std::int32_t index) const {
    const icu::UnicodeString& s = text_.string();
    std::int32_t start = std::clamp(index, 0, s.length());
    while (start > 0 && !isParagraphSeparator(s.charAt(start - 1))) --start;
    std::int32_t end = std::clamp(index, 0, s.length());
    while (end < s.length() && !isParagraphSeparator(s.charAt(end))) ++end;
    if (end < s.length()) {
        // The terminator belongs to the paragraph, and CR LF counts as one. In "ab\ncd" index 1
        // gives 0 to 3 and index 3 gives 3 to 5; in "ab\n" index 3 gives the empty range at 3.
        ++end;
        if (s.charAt(end - 1) == u'\r' && end < s.length() && s.charAt(end) == u'\n') ++end;
    }
    return {start, end - start};
}

// The text from the start of the paragraph to the caret. Shortcuts and completion patterns are
// matched against it, so their "^" means the paragraph start and their "$" the caret.
icu::UnicodeString ComposeBodyText::paragraphPrefix() const {
    const TextRange paragraph = currentParagraphRange();
    const std::int32_t start = std::min(paragraph.location, selection_.location);
    return text_.string().tempSubString(start, selection_.location - start);
}

// Makes the edit an undo step of its own, outside a group, and puts the caret after the new text.
// It does not call onSelectionDidChange and leaves the typing attributes to the caller.
void ComposeBodyText::replaceText(TextRange range, const AttributedText& replacement) {
    breakUndoCoalescing();
    if (!shouldChangeText(range, replacement.string())) return;
    replaceCharacters(range, replacement);
    didChangeText();
    placeSelection({range.location + replacement.length(), 0});
    breakUndoCoalescing();
}

// The typing attributes for body text after a heading, quote or code: Markdown marks, colours,
// link and strikethrough go and the font is the base font, while lists stay.
TextAttributes ComposeBodyText::plainTypingAttributes() const {
    TextAttributes plain = typing_;
    const bool wasQuote = plain.markdownQuote;
    plain.markdownCode = plain.markdownCodeBlock = plain.markdownHeading = plain.markdownQuote = false;
    plain.backgroundColor.reset();
    plain.foregroundColor.reset();
    plain.link.reset();
    plain.strikethroughStyle.reset();
    plain.font = baseFont;
    // Takes back the 16 that applyBlockShortcut added for a quote, stopping at 0 so that a smaller
    // indent does not turn negative.
    if (wasQuote && plain.paragraphStyle) {
        plain.paragraphStyle->headIndent = std::max(0.0, plain.paragraphStyle->headIndent - 16);
        plain.paragraphStyle->firstLineHeadIndent = std::max(0.0, plain.paragraphStyle->firstLineHeadIndent - 16);
    }
    return plain;
}

void ComposeBodyText::applyMarkdownAfterTyping(UChar32 character) {
    // In code the markers are text and stay as typed.
    if (selection_.length != 0 || typing_.markdownCode) return;
    const TextRange paragraph = currentParagraphRange();
    const std::int32_t start = std::min(paragraph.location, selection_.location);
    const icu::UnicodeString prefix = paragraphPrefix();
    if (character == U' ') {
        if (auto shortcut = MarkdownFormatting::blockShortcut(prefix)) {
            // The whole prefix is handed over as the marker, so everything between the paragraph
            // start and the caret is removed.
            applyBlockShortcut(int(shortcut->kind), shortcut->level, start, prefix.length());
            return;
        }
    }
    auto match = MarkdownFormatting::inlineMatch(prefix);
    if (!match) return;
    // The match counts from the start of the prefix; the storage needs it from the start of the
    // text.
    const std::int32_t matchStart = start + match->range.location;
    const TextAttributes remembered = typing_;
    const TextAttributes at = text_.attributesAt(matchStart);
    replaceText({matchStart, match->range.length},
                MarkdownFormatting::inlineReplacement(match->text, match->kind, at, baseFont, fonts_));
    // The replacement has its own look, but what is typed after it goes on as before the marker.
    setTypingAttributes(remembered);
}

void ComposeBodyText::applyBlockShortcut(int kindValue, int level, std::int32_t paragraphStart, std::int32_t markerLength) {
    using Kind = MarkdownFormatting::BlockShortcut::Kind;
    const auto kind = Kind(kindValue);
    ParagraphStyle style = typing_.paragraphStyle.value_or(ParagraphStyle{});
    if (!style.textLists.empty()) return;  // inside a list item a marker stays text
    // Removing the marker and styling the paragraph become one undo step. The group opens after
    // the early return, so that a begin is not left without its end.
    beginUndoGroup();
    replaceText({paragraphStart, markerLength}, AttributedText());
    // From here there are two targets: `typing` for the text to come and the paragraph for the
    // text already there.
    TextAttributes typing = typing_;
    switch (kind) {
        case Kind::bulletList: style.textLists = {TextList::make(std::string(TextList::discFormat))}; break;
        case Kind::numberedList: style.textLists = {TextList::make(std::string(decimalListMarkerFormat))}; break;
        case Kind::quote:
            style.headIndent += 16;
            style.firstLineHeadIndent += 16;
            typing.foregroundColor = MarkdownFormatting::quoteTextColor();
            typing.markdownQuote = true;
            break;
        case Kind::heading:
            typing.font = MarkdownFormatting::headingFont(level, baseFont);
            typing.markdownHeading = true;
            break;
    }
    typing.paragraphStyle = style;
    const bool list = kind == Kind::bulletList || kind == Kind::numberedList;
    // Looked up again, as the marker is gone now. On an empty last line the range is empty, and
    // the style lives in the typing attributes alone.
    const TextRange paragraph = paragraphAround(paragraphStart);
    if (paragraph.length > 0 && shouldChangeText(paragraph, std::nullopt)) {
        changeAttributes(paragraph, [&](TextAttributes& a) {
            a.paragraphStyle = style;
            // A quote or heading gives its whole paragraph the typing font; in a list item the
            // runs keep their own, such as a bold word.
            if (!list && typing.font) a.font = typing.font;
            if (typing.foregroundColor) a.foregroundColor = typing.foregroundColor;
            if (typing.markdownQuote) a.markdownQuote = true;
            if (typing.markdownHeading) a.markdownHeading = true;
        });
        didChangeText();
    }
    setTypingAttributes(typing);
    endUndoGroup();
}

// Returns true when Return is dealt with here and no line break is to be inserted: on a code
// fence, or on an empty line of code or quote.
bool ComposeBodyText::handleMarkdownNewline() {
    if (isShowingMarkdownSource || selection_.length != 0) return false;
    const TextRange paragraph = currentParagraphRange();
    icu::UnicodeString content = text_.string().tempSubString(paragraph.location, paragraph.length);
    std::int32_t leading = 0;
    while (leading < content.length() && isNewlineCharacter(content.charAt(leading))) ++leading;
    std::int32_t end = content.length();
    while (end > leading && isNewlineCharacter(content.charAt(end - 1))) --end;
    // The paragraph comes with its line break, which must not count when asking whether it is
    // empty or just a fence.
    const icu::UnicodeString trimmed = content.tempSubString(leading, end - leading);
    if (markdownShortcuts && trimmed == icu::UnicodeString(u"```")) {
        TextAttributes code = typing_;
        code.merge(MarkdownFormatting::codeBlockAttributes(baseFont, fonts_));
        code.backgroundColor.reset();
        // The fence's three characters are replaced by nothing, so the code attributes take effect
        // only through the typing attributes set next.
        replaceText({paragraph.location + leading, 3}, AttributedText(icu::UnicodeString(), code));
        setTypingAttributes(code);
        return true;
    }
    // Return on an empty line leaves the code or quote in place of adding another line to it.
    if (trimmed.isEmpty() && (typing_.markdownCode || typing_.markdownQuote)) {
        setTypingAttributes(plainTypingAttributes());
        return true;
    }
    return false;
}

// Returns true when Return has ended a list level, so that no line break is inserted. An item with
// any text gives false and gets its line break.
bool ComposeBodyText::endListItemOnReturn() {
    if (selection_.length != 0 || !typing_.paragraphStyle || typing_.paragraphStyle->textLists.empty()) return false;
    const TextRange paragraph = currentParagraphRange();
    for (std::int32_t i = paragraph.location; i < paragraph.end(); ++i) {
        if (!isParagraphSeparator(text_.string().charAt(i))) return false;
    }
    // Return on an empty item ends the list there (one level of it).
    ParagraphStyle style = *typing_.paragraphStyle;
    // With a numbered list inside a bullet list, the first Return leaves the bullet item and the
    // second leaves the list.
    style.textLists.pop_back();
    // The empty paragraph at the end of the text has no character to restyle; there the typing
    // attributes are enough.
    if (paragraph.length > 0) {
        if (!shouldChangeText(paragraph, std::nullopt)) return true;
        changeAttributes(paragraph, [&](TextAttributes& a) { a.paragraphStyle = style; });
        didChangeText();
    }
    typing_.paragraphStyle = style;
    return true;
}

void ComposeBodyText::insertPlainNewline() {
    const TextRange range = selection_;
    if (!editable) return;
    // Counts as typing, so the break joins the step of the line it ends; insertNewline then closes
    // that step.
    registerUndo(Coalescing::typing);
    // A link ends with its paragraph: neither the line break nor what is typed after
    // it carries the link on.
    typing_.link.reset();
    typing_.mention.reset();
    replaceCharacters(range, AttributedText(u"\n", typing_));
    placeSelection({range.location + 1, 0});
    didChangeText();
    if (onSelectionDidChange) onSelectionDidChange();
}

// Tries the three meanings of Return in turn: a Markdown line, an empty list item, a plain line
// break.
void ComposeBodyText::insertNewline() {
    cancelCompletion();
    // Each line typed is an undo step of its own.
    if (!handleMarkdownNewline()) {
        // Read before the line break goes in. A heading is one line long, so the line after it
        // returns to the body look.
        const bool heading = typing_.markdownHeading;
        if (!endListItemOnReturn()) insertPlainNewline();
        if (heading) setTypingAttributes(plainTypingAttributes());
    }
    breakUndoCoalescing();
}

// False when the text has no placeholder, so the caller can give Tab another meaning.
bool ComposeBodyText::insertTab() { return selectNextPlaceholder(); }

bool ComposeBodyText::insertBacktab() {
    if (!onTabBackward) return false;
    onTabBackward();
    return true;
}

// One completion trigger: the pending state of its kind follows the text before the
// caret, asked of its candidate function once per keystroke.
template <typename Pending, typename Candidates>
void ComposeBodyText::updateCompletion(const std::optional<TextRegex>& regex, const Candidates& candidates,
                                       std::optional<Pending>& pending) {
    // Remembered so that the listener also hears when a list disappears, not only when one appears
    // or changes.
    const bool had = pending.has_value();
    pending.reset();
    if (!isShowingMarkdownSource && !typing_.markdownCode && candidates && selection_.length == 0) {
        const icu::UnicodeString prefix = paragraphPrefix();
        const Trigger trigger = findTrigger(regex, prefix);
        if (trigger.range) {
            auto found = candidates(toUTF8(trigger.query));
            if (!found.empty()) {
                // The prefix ends at the caret, so the caret less its length is the paragraph
                // start. With the caret at 20 and the prefix "Hi @an" the trigger lies at 17, and
                // the range is 3 long.
                const std::int32_t start = selection_.location - prefix.length() + trigger.range->location;
                pending = Pending{{start, selection_.location - start}, std::move(found)};
            }
        }
    }
    if ((had || pending) && onCompletionChanged) onCompletionChanged();
}

void ComposeBodyText::updateMentionCompletion() {
    // The "@" must open the paragraph or follow white space, so one inside an address does not
    // count. One space and up to 20 more characters are allowed, for a first and last name.
    static const auto regex = TextRegex::compile("(^|\\s)@[^\\s@]{0,30}( [^\\s@]{0,20})?$");
    updateCompletion(regex, mentionCandidates, pendingMention);
}

void ComposeBodyText::updateTemplateCompletion() {
    // No blank is allowed in the query: a space after the shortcut ends the completion.
    static const auto regex = TextRegex::compile("(^|\\s);[A-Za-z0-9_-]{0,20}$");
    updateCompletion(regex, templateCandidates, pendingTemplate);
}

std::vector<std::string> ComposeBodyText::completionRows() const {
    std::vector<std::string> rows;
    // Templates come before mentions, in the same order in which insertCompletion looks for the
    // picked row.
    if (pendingTemplate) {
        for (const auto& t : pendingTemplate->templates) rows.push_back(templateRow(t));
    } else if (pendingMention) {
        for (const auto& person : pendingMention->people) rows.push_back(mentionRow(person));
    }
    return rows;
}

void ComposeBodyText::cancelCompletion() {
    if (!pendingMention && !pendingTemplate) return;
    pendingMention.reset();
    pendingTemplate.reset();
    if (onCompletionChanged) onCompletionChanged();
}

void ComposeBodyText::insertCompletion(const std::string& row, CompletionMovement movement) {
    const bool accepts = movement != CompletionMovement::other;
    if (pendingTemplate) {
        // The move empties the value but leaves the optional set, so cancelCompletion still sees a
        // pending list and reports its end. The local copy then outlives the reset.
        const PendingTemplate pending = std::move(*pendingTemplate);
        cancelCompletion();
        if (!accepts) return;
        for (const auto& t : pending.templates) {
            // Rows are compared as text, so of two templates with the same row the first is taken.
            // The listener does the insertion; the range it gets includes the ";".
            if (templateRow(t) == row) {
                if (onTemplatePicked) onTemplatePicked(t, pending.range);
                return;
            }
        }
        return;
    }
    if (pendingMention) {
        const PendingMention pending = std::move(*pendingMention);
        cancelCompletion();
        if (!accepts) return;
        for (const auto& person : pending.people) {
            // Searching for the bracketed address at the end ignores the name before it, which may
            // hold anything; a person without a name has the bare address as the row.
            const std::string bracketed = "<" + person.email + ">";
            const bool endsWith = row.size() >= bracketed.size() &&
                                  row.compare(row.size() - bracketed.size(), bracketed.size(), bracketed) == 0;
            if (endsWith || person.email == row) {
                insertMention(person, pending.range);
                return;
            }
        }
    }
}

void ComposeBodyText::insertMention(const RecipientAddress& person, TextRange range) {
    // Without a usable link nothing is inserted and the typed text stays, though the list is
    // closed by now.
    if (!formsMailtoURL(person.email)) return;
    const TextAttributes unchanged = typing_;
    TextAttributes mention = typing_;
    mention.font = MarkdownFormatting::addingTraits(FontTraits::bold, typing_.font.value_or(baseFont));
    mention.foregroundColor = mentionColor();
    mention.link = "mailto:" + person.email;
    // Lowercased so that one address written in two ways is one entry in mentionedAddresses.
    mention.mention = asciiLower(person.email);
    const std::string display = person.name && !person.name->empty() ? *person.name : person.email;
    AttributedText inserted(icu::UnicodeString(u"@") + fromUTF8(display), mention);
    // The space has the attributes from before, and typing_ gets them back below; otherwise the
    // text after the name would go on as a bold link.
    inserted.append(u" ", unchanged);
    breakUndoCoalescing();
    if (!shouldChangeText(range, inserted.string())) return;
    replaceCharacters(range, inserted);
    didChangeText();
    placeSelection({range.location + inserted.length(), 0});
    setTypingAttributes(unchanged);
    breakUndoCoalescing();
    if (onSelectionDidChange) onSelectionDidChange();
    if (onMention) onMention(person);
}

// Jumps to the first placeholder that starts at or after the end of the selection and wraps round
// to the first in the text. With placeholders at 5 and 20, a selection of 5 to 9 goes to 20, and
// the next call returns to 5.
bool ComposeBodyText::selectNextPlaceholder() {
    std::vector<TextRange> placeholders;
    for (const auto& run : text_.runs()) {
        if (run.attributes->templatePlaceholder) placeholders.push_back(run.range);
    }
    if (placeholders.empty()) return false;
    const std::int32_t after = selection_.end();
    auto next = std::ranges::find_if(placeholders, [&](TextRange r) { return r.location >= after && !(r == selection_); });
    setSelectedRange(next != placeholders.end() ? *next : placeholders.front());
    return true;
}

std::vector<std::string> ComposeBodyText::mentionedAddresses() const {
    // The set makes the result sorted and free of duplicates. Reading it from the text means that
    // a deleted mention no longer counts.
    std::set<std::string> found;
    for (const auto& run : text_.runs()) {
        if (run.attributes->mention) found.insert(*run.attributes->mention);
    }
    return {found.begin(), found.end()};
}

// Inserts the text and then makes up to two corrections, fonts and colours first and list
// structure second. The group makes them one undo step, so a single undo removes the paste as a
// whole.
void ComposeBodyText::paste(const AttributedText& pasted) {
    const std::int32_t start = selection_.location;
    beginUndoGroup();
    breakUndoCoalescing();
    if (!pasted.empty() && shouldChangeText(selection_, pasted.string())) {
        replaceCharacters(selection_, pasted);
        placeSelection({start + pasted.length(), 0});
        didChangeText();
    }
    const std::int32_t end = selection_.location;
    // The caret has not moved when nothing went in, as with an empty paste or a body that cannot
    // be edited; then there is nothing to correct.
    if (end > start) {
        if (pasteFont) {
            const AttributedText inserted = text_.substring({start, end - start});
            const AttributedText cleaned = normalizingPastedText(inserted, *pasteFont, pasteKeepsColors);
            // Replaced only when something differs, which spares the listener an edit without
            // effect.
            if (!(cleaned == inserted) && shouldChangeText({start, end - start}, cleaned.string())) {
                replaceCharacters({start, end - start}, cleaned);
                didChangeText();
                placeSelection({end, 0});
            }
        }
        // A list belongs to whole paragraphs, so the range is widened to the lines the pasted text
        // begins and ends in, with the text already there.
        const TextRange paragraphs = text_.paragraphRange({start, end - start});
        const AttributedText before = text_.substring(paragraphs);
        const AttributedText lists = HTMLImport::normalizingImportedLists(before);
        if (!(lists == before) && shouldChangeText(paragraphs, lists.string())) {
            // The correction may change the length before the caret, so its distance from the end
            // is kept. With paragraphs from 0 to 30 and the caret at 25, that is 5; if 28 units
            // come back, the caret goes to 23.
            const std::int32_t following = paragraphs.end() - selection_.location;
            replaceCharacters(paragraphs, lists);
            didChangeText();
            placeSelection({paragraphs.location + lists.length() - following, 0});
        }
    }
    endUndoGroup();
    breakUndoCoalescing();
    typingAttributesFromText();
    if (onSelectionDidChange) onSelectionDidChange();
}

void ComposeBodyText::pasteAsMarkdown(const std::optional<std::string>& plain) {
    if (!plain) return;
    // The source view is Markdown already: the text goes in as it is, in the source's font.
    if (isShowingMarkdownSource) {
        pasteAsPlainText(*plain);
        return;
    }
    const AttributedText rich =
        MarkdownFormatting::attributedString(*plain, baseFont, typing_.paragraphStyle, fonts_);
    const TextRange range = selection_;
    breakUndoCoalescing();
    if (!shouldChangeText(range, rich.string())) return;
    replaceCharacters(range, rich);
    didChangeText();
    placeSelection({range.location + rich.length(), 0});
    breakUndoCoalescing();
    if (onSelectionDidChange) onSelectionDidChange();
}

void ComposeBodyText::pasteAsPlainText(const std::string& plain) {
    const AttributedText inserted(fromUTF8(plain), typing_);
    const TextRange range = selection_;
    breakUndoCoalescing();
    // Checked before shouldChangeText, so empty text neither deletes the selection nor leaves an
    // empty undo step.
    if (inserted.empty() || !shouldChangeText(range, inserted.string())) return;
    replaceCharacters(range, inserted);
    didChangeText();
    placeSelection({range.location + inserted.length(), 0});
    breakUndoCoalescing();
    if (onSelectionDidChange) onSelectionDidChange();
}

// Stores each picture under a new content ID and inserts one object replacement character per
// picture that carries its attachment, with a line break after it. Returns false when nothing was
// inserted.
bool ComposeBodyText::insertImages(const std::vector<ComposeImageItem>& items, std::int32_t location,
                                   bool replacingSelection) {
    if (items.empty()) return false;
    TextAttributes lineAttributes = typing_;
    AttributedText inserted;
    for (const auto& item : items) {
        const std::string cid = InlineImageStore::newContentID();
        // A picture that cannot be stored is left out and the others still go in.
        if (!InlineImageStore::store(item.data, item.mimeType, cid)) continue;
        // Decoded already where the item was made, away from the main thread; one that
        // was not is loaded by the view.
        InlineImageStore::remember(cid, item.image);
        auto attachment = InlineImageStore::storedAttachment(cid);
        if (!attachment) continue;
        TextAttributes imageAttributes;
        imageAttributes.attachment = std::move(attachment);
        inserted.append(u"\uFFFC", imageAttributes);
        // The break has the typing attributes, so the caret after it finds a font there; the image
        // character has none.
        inserted.append(u"\n", lineAttributes);
    }
    if (inserted.empty()) return false;
    // The location may come from a drop whose files took a while to read, and the text may have
    // become shorter since.
    const TextRange range = replacingSelection ? selection_ : TextRange{std::clamp(location, 0, text_.length()), 0};
    breakUndoCoalescing();
    if (!shouldChangeText(range, inserted.string())) return false;
    replaceCharacters(range, inserted);
    didChangeText();
    breakUndoCoalescing();
    placeSelection({range.location + inserted.length(), 0});
    if (onSelectionDidChange) onSelectionDidChange();
    return true;
}

// The tasks hold a bare pointer to this body. Cancelling stops their work, and lifetime_ going
// away makes those that still resume return before they use the pointer.
ComposeBodyText::~ComposeBodyText() {
    for (const auto& read : imageReads_) read.cancel();
}

// True means the drop was taken, not that a picture is in the text: pictures arrive later, and
// `inserted` is called only once at least one is in. Other files go to onDropFiles at once.
bool ComposeBodyText::dropFiles(const std::vector<std::filesystem::path>& files, std::int32_t location,
                                std::function<void()> inserted) {
    if (!onDropFiles || files.empty()) return false;
    if (onFileDrag) onFileDrag(false);
    std::vector<std::filesystem::path> images;
    std::vector<std::filesystem::path> others;
    for (const auto& file : files) (isImageFileName(file) ? images : others).push_back(file);
    if (!others.empty()) onDropFiles(others);
    Scheduler* where = scheduler ? scheduler : currentSchedulerOrNull();
    if (images.empty() || !editable || !where) return true;
    // Finished reads are cleared out before a new one is added, or the list would grow with each
    // drop.
    std::erase_if(imageReads_, [](const TaskHandle& read) { return read.isDone(); });
    // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in
    // the coroutine's frame, but captures would die with the lambda when this function returns,
    // while the coroutine still waits.
    auto run = [](std::weak_ptr<int> alive, ComposeBodyText* self, std::vector<std::filesystem::path> files,
                  std::int32_t location, std::function<void()> inserted) -> Task<void> {
        // A dropped file may be anything (a pipe, a device, a huge picture): it is
        // checked and decoded away from the main thread.
        auto read = [files](std::stop_token stop) {
            std::vector<ComposeImages::FileItem> items;
            for (const auto& file : files) items.push_back(ComposeImages::itemFromFile(file, file.stem().string(), stop));
            return items;
        };
        const auto items = co_await background(std::move(read));
        // The body may have gone during the wait, so nothing may use `self` before this check.
        if (alive.expired()) co_return;
        std::vector<ComposeImageItem> images;
        std::vector<std::string> refusals;
        for (std::size_t index = 0; index < items.size(); ++index) {
            // The read gives one entry per file, in order, so the same index names the file a
            // refusal belongs to.
            if (items[index].item) images.push_back(*items[index].item);
            else refusals.push_back("Could not insert " + files[index].filename().string() + ": " + items[index].refusal);
        }
        // Editing may have been switched off during the read, so it is asked again.
        if (!images.empty() && self->editable && self->insertImages(images, location, false) && inserted) inserted();
        if (!refusals.empty() && self->onDropRefused) self->onDropRefused(refusals);
    };
    imageReads_.push_back(spawn(*where, run(lifetime_, this, std::move(images), location, std::move(inserted))));
    return true;
}

void ComposeBodyText::pasteImage(std::function<std::vector<std::uint8_t>()> bytes, std::function<void()> inserted) {
    Scheduler* where = scheduler ? scheduler : currentSchedulerOrNull();
    if (!editable || !where) return;
    std::erase_if(imageReads_, [](const TaskHandle& read) { return read.isDone(); });
    auto run = [](std::weak_ptr<int> alive, ComposeBodyText* self, std::function<std::vector<std::uint8_t>()> bytes,
                  std::function<void()> inserted) -> Task<void> {
        // The decode may wait for the budget behind a slow picture; closing the window
        // cancels the task, which stops the decode.
        auto item = co_await background([&bytes](std::stop_token stop) {
            const std::vector<std::uint8_t> data = bytes();
            return ComposeImages::itemFromPastedImage(data, stop);
        });
        if (alive.expired() || !item || !self->editable) co_return;
        // The picture replaces the selection as it is when the decode ends, not as it was at the
        // paste; the location 0 is ignored in that case.
        if (self->insertImages({*item}, 0, true) && inserted) inserted();
    };
    imageReads_.push_back(spawn(*where, run(lifetime_, this, std::move(bytes), std::move(inserted))));
}

void ComposeBodyText::loadPicture(const std::string& cid,
                                  std::function<void(std::shared_ptr<const model::ImageThumbnail>)> loaded) {
    Scheduler* where = scheduler ? scheduler : currentSchedulerOrNull();
    // The insert is also the check: a picture already on its way is not read twice, and the second
    // caller's `loaded` is not kept.
    if (!where || !picturesLoading_.insert(cid).second) return;
    std::erase_if(imageReads_, [](const TaskHandle& read) { return read.isDone(); });
    auto run = [](std::weak_ptr<int> alive, ComposeBodyText* self, std::string cid,
                  std::function<void(std::shared_ptr<const model::ImageThumbnail>)> loaded) -> Task<void> {
        // It may wait for the decode budget behind a slow picture; the body going away
        // stops it.
        auto picture = co_await background([&cid](std::stop_token stop) { return InlineImageStore::loadImage(cid, stop); });
        if (alive.expired()) co_return;
        // Removed whether or not the read succeeded, and before the callback, so that a failed
        // picture can be asked for again. On failure `loaded` is not called.
        self->picturesLoading_.erase(cid);
        if (picture && loaded) loaded(std::move(picture));
    };
    imageReads_.push_back(spawn(*where, run(lifetime_, this, cid, std::move(loaded))));
}

}  // namespace nalvo::editor
