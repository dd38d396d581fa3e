/*
 * Keeps a Gmail mailbox in memory and answers with JSON shaped like the Gmail API's replies. Raw
 * messages enter through addMessageLocked, which shapes, dates, threads and stores them; label
 * changes go through modifyLocked and removals through deleteLocked. Each of these three appends a
 * history record when it changes something, and historyPage serves those records to a client that
 * syncs step by step. Methods that callers use on the shared state lock mutex_ themselves, while
 * helpers such as find, threadFor and the Locked methods rely on the caller holding it.
 */
#include "support/GmailMailboxModel.h"

#include "base/ASCIIText.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace nalvo::test {

namespace {

using nlohmann::json;

// GLib returns a newly allocated string, which is copied and then released with g_free. Folding
// can change the length ("ß" becomes "ss"), so positions in the result do not fit the original
// text, and both sides of a comparison must be folded.
std::string caseFolded(std::string_view text) {
    char* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
    std::string out = folded ? folded : "";
    g_free(folded);
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// "Re: Fwd: Plans" and "plans" are the same conversation subject.
std::string normalisedSubject(std::string_view subject) {
    std::string text = caseFolded(subject);
    // Repeats until a pass strips nothing. "Re: Fwd: Plans" is first folded, then loses "re:"; the
    // blank left in front hides "fwd:" until the next pass trims it, and a third pass finds no
    // prefix and ends with "plans". A subject made of prefixes alone ends up empty.
    for (bool stripped = true; stripped;) {
        stripped = false;
        const auto first = text.find_first_not_of(" \t");
        text = first == std::string::npos ? std::string() : text.substr(first);
        for (std::string_view prefix : {"re:", "fwd:", "fw:", "aw:", "wg:"}) {
            if (text.rfind(prefix, 0) == 0) {
                text = text.substr(prefix.size());
                stripped = true;
            }
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// Each bracket is removed on its own, so an id written with or without them gives the same text.
std::string stripAngles(std::string_view id) {
    std::string text(id);
    if (!text.empty() && text.front() == '<')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '>')
        text.pop_back();
    return text;
}

// Label names as Gmail's search writes them: lower case, spaces and "/" as "-".
std::string searchLabelName(std::string_view name) {
    std::string text = caseFolded(name);
    for (char& c : text)
        if (c == ' ' || c == '/')
            c = '-';
    return text;
}

std::optional<std::string> systemLabelForSearch(std::string_view value) {
    // Accepts singular and plural forms, in either case. "read" has no entry because it is the
    // absence of UNREAD, which matchesQuery handles itself.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"inbox", "INBOX"},     {"sent", "SENT"},         {"draft", "DRAFT"},        {"drafts", "DRAFT"},
        {"trash", "TRASH"},     {"spam", "SPAM"},         {"chat", "CHAT"},          {"chats", "CHAT"},
        {"starred", "STARRED"}, {"important", "IMPORTANT"}, {"unread", "UNREAD"}};
    const auto found = names.find(asciiLower(value));
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

// Searches the part tree depth first and stops at the first part with a non-empty filename; a part
// without that field counts as unnamed.
bool hasNamedPart(const json& part) {
    if (!part.value("filename", std::string()).empty())
        return true;
    if (const auto children = part.find("parts"); children != part.end())
        for (const auto& child : *children)
            if (hasNamedPart(child))
                return true;
    return false;
}

json messageRefJSON(const GmailModelMessageRef& ref) { return {{"id", ref.id}, {"threadId", ref.threadId}}; }

}  // namespace

// Splits at blanks and tabs into terms that matchesQuery later requires together. For example,
// -label:"Big Plans" gives one negated term with the operator "label" and the value "Big Plans".
std::vector<GmailQueryTerm> parseGmailQuery(std::string_view query) {
    std::vector<GmailQueryTerm> terms;
    std::size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && (query[i] == ' ' || query[i] == '\t'))
            ++i;
        if (i >= query.size())
            break;
        GmailQueryTerm term;
        // Only a minus at the start of a term negates; one inside a word, as in "follow-up", stays
        // part of the text.
        if (query[i] == '-') {
            term.negated = true;
            ++i;
        }
        std::string token;
        while (i < query.size() && query[i] != ' ' && query[i] != '\t') {
            // A quote may open in the middle of a token, which keeps the blanks in subject:"two
            // words" from ending it. The quotes themselves are dropped, and an unclosed one takes
            // the rest of the query.
            if (query[i] == '"') {
                const auto close = query.find('"', i + 1);
                const auto end = close == std::string_view::npos ? query.size() : close;
                token.append(query.substr(i + 1, end - i - 1));
                i = close == std::string_view::npos ? query.size() : close + 1;
                continue;
            }
            token.push_back(query[i++]);
        }
        const auto colon = token.find(':');
        static const std::set<std::string, std::less<>> operators = {"in", "label", "is", "rfc822msgid", "from",
                                                                     "subject", "has"};
        // Only the listed operators are split off. Other text with a colon, such as "12:30",
        // remains a plain search word, colon included.
        if (colon != std::string::npos && operators.count(asciiLower(token.substr(0, colon)))) {
            term.op = asciiLower(token.substr(0, colon));
            term.value = token.substr(colon + 1);
        } else {
            term.value = token;
        }
        // Drops tokens that came out empty, such as a lone "-", but keeps an operator without a
        // value.
        if (!term.value.empty() || !term.op.empty())
            terms.push_back(std::move(term));
    }
    return terms;
}

GmailMailboxModel::GmailMailboxModel(std::string emailAddress) : emailAddress_(std::move(emailAddress)) {
    struct System {
        const char* id;
        const char* list;
        const char* message;
    };
    // Gmail gives the visibility settings of the folder-like system labels only.
    static constexpr System system[] = {
        {"CHAT", "labelHide", "hide"},        {"SENT", "labelShow", "hide"},     {"INBOX", "labelShow", "hide"},
        {"IMPORTANT", "labelShow", "hide"},   {"TRASH", "labelHide", "hide"},    {"DRAFT", "labelShow", "hide"},
        {"SPAM", "labelHide", "hide"},        {"CATEGORY_FORUMS", nullptr, nullptr},
        {"CATEGORY_UPDATES", nullptr, nullptr}, {"CATEGORY_PERSONAL", nullptr, nullptr},
        {"CATEGORY_PROMOTIONS", nullptr, nullptr}, {"CATEGORY_SOCIAL", nullptr, nullptr},
        {"STARRED", "labelShow", "hide"},     {"UNREAD", nullptr, nullptr},
    };
    // The id doubles as the name. A null setting leaves the optional unset, and labelFields then
    // leaves that field out of the JSON.
    for (const auto& entry : system) {
        GmailModelLabel label{entry.id, entry.id, "system"};
        if (entry.list)
            label.labelListVisibility = entry.list;
        if (entry.message)
            label.messageListVisibility = entry.message;
        labels_.push_back(std::move(label));
    }
}

// Applies to messages added from now on; those already stored were shaped with the earlier
// threshold.
void GmailMailboxModel::setAttachmentThreshold(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    attachmentThreshold_ = bytes;
}

std::string GmailMailboxModel::addUserLabel(std::string name, std::optional<std::string> backgroundColor,
                                            std::optional<std::string> textColor, std::string labelListVisibility,
                                            std::string messageListVisibility) {
    std::lock_guard lock(mutex_);
    GmailModelLabel label;
    // The counter only moves forward, so the id of a removed label is not handed out again.
    label.id = "Label_" + std::to_string(nextUserLabel_++);
    label.name = std::move(name);
    label.type = "user";
    label.labelListVisibility = std::move(labelListVisibility);
    label.messageListVisibility = std::move(messageListVisibility);
    label.backgroundColor = std::move(backgroundColor);
    label.textColor = std::move(textColor);
    labels_.push_back(label);
    return label.id;
}

std::vector<GmailModelLabel> GmailMailboxModel::labels() const {
    std::lock_guard lock(mutex_);
    return labels_;
}

std::optional<GmailModelLabel> GmailMailboxModel::label(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& label : labels_)
        if (label.id == id)
            return label;
    return std::nullopt;
}

bool GmailMailboxModel::removeLabel(std::string_view id) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(labels_.begin(), labels_.end(), [&](const auto& l) { return l.id == id; });
    // System labels cannot be removed, which is why addMessageLocked can count on DRAFT and SENT
    // being known.
    if (found == labels_.end() || found->type != "user")
        return false;
    // Takes the label off the messages before it disappears from the list. modifyLocked writes a
    // history record for each message that carried it and none for the others.
    for (auto& [messageId, message] : messages_)
        modifyLocked(message, {}, {std::string(id)});
    labels_.erase(found);
    return true;
}

// Replaces the whole label found by its id, so fields left unset in the argument are cleared.
// System labels are not touched, and setting the type again stops the caller from turning a user
// label into a system one. No history record is written.
bool GmailMailboxModel::updateLabel(const GmailModelLabel& label) {
    std::lock_guard lock(mutex_);
    for (auto& existing : labels_) {
        if (existing.id == label.id && existing.type == "user") {
            existing = label;
            existing.type = "user";
            return true;
        }
    }
    return false;
}

// Ids are 16 hexadecimal digits that grow with the counter: a counter of 1 adds 4099 and gives
// 18c2a4f000001003, a counter of 2 gives 18c2a4f000002006. The same counter value also becomes the
// message's sequence, which settles the order among equal dates.
std::string GmailMailboxModel::newMessageId() {
    ++messageCounter_;
    char text[32];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(0x18c2a4f000000000ULL + messageCounter_ * 4099ULL));
    return text;
}

// Returns null for an unknown id. The pointer leads into messages_, so it must not be used after
// deleteLocked has removed that message or after the lock is released.
const GmailMailboxModel::Message* GmailMailboxModel::find(std::string_view id) const {
    const auto found = messages_.find(id);
    return found == messages_.end() ? nullptr : &found->second;
}

GmailMailboxModel::Message* GmailMailboxModel::find(std::string_view id) {
    const auto found = messages_.find(id);
    return found == messages_.end() ? nullptr : &found->second;
}

// Ids rise by one with each record and records are added at the back, so history_ stays sorted;
// the binary search in historyPage depends on that. The new id is returned even if trimming drops
// the record again at once.
std::uint64_t GmailMailboxModel::appendHistory(HistoryRecord record) {
    record.id = ++historyId_;
    history_.push_back(std::move(record));
    trimHistory();
    return historyId_;
}

// Drops the oldest records beyond the limit and raises the floor to the highest id dropped. With a
// limit of 2 and the records 5, 6 and 7, record 5 goes and the floor becomes 5. Without a limit
// nothing is dropped.
void GmailMailboxModel::trimHistory() {
    while (historyLimit_ && history_.size() > *historyLimit_) {
        historyFloor_ = std::max(historyFloor_, history_.front().id);
        history_.pop_front();
    }
}

std::string GmailMailboxModel::threadFor(const GmailMessageShape& shape,
                                         const std::optional<std::string>& requested) const {
    // A requested thread counts only if it exists; an unknown one is ignored and the references
    // decide instead.
    if (requested && threads_.count(*requested))
        return *requested;
    // Like Gmail: a reply joins the thread of a message it references, unless the subject changed.
    for (auto reference = shape.references.rbegin(); reference != shape.references.rend(); ++reference) {
        // References are tried from the last to the first, as the last one names the nearest
        // parent by mail convention. One that is unknown, or whose message has another subject,
        // passes the choice on to the one before it.
        const auto known = messageIdHeaders_.find(*reference);
        if (known == messageIdHeaders_.end())
            continue;
        const Message* parent = find(known->second);
        if (!parent)
            continue;
        const std::string ours = normalisedSubject(shape.subject);
        const std::string theirs = normalisedSubject(parent->shape.subject);
        // An empty subject on either side counts as unchanged, so a reply without a subject still
        // joins its parent.
        if (ours.empty() || theirs.empty() || ours == theirs)
            return parent->threadId;
    }
    // Empty means that no thread fits; addMessageLocked then starts a new one.
    return {};
}

std::string GmailMailboxModel::addMessage(std::string_view raw, GmailAddOptions options) {
    std::lock_guard lock(mutex_);
    return addMessageLocked(raw, std::move(options));
}

std::string GmailMailboxModel::addMessageLocked(std::string_view raw, GmailAddOptions options) {
    std::vector<std::string> labelIds;
    // Labels are checked before anything is changed, so the exception leaves the mailbox as it was
    // and uses up no id. Repeated labels are reduced to one, in the order first given.
    for (const auto& id : options.labelIds) {
        if (std::none_of(labels_.begin(), labels_.end(), [&](const auto& l) { return l.id == id; }))
            throw std::invalid_argument("unknown label " + id);
        if (!contains(labelIds, id))
            labelIds.push_back(id);
    }
    Message message;
    message.id = newMessageId();
    message.sequence = messageCounter_;
    message.raw = std::string(raw);
    message.shape = shapeGmailMessage(raw, attachmentThreshold_, "ANGjdJ" + message.id);
    // A date given by the caller wins over the one found in the message. With neither, the model's
    // own clock moves on by a minute, so undated messages get distinct, rising dates.
    if (options.internalDateMs) {
        message.internalDateMs = *options.internalDateMs;
    } else if (message.shape.dateMs) {
        message.internalDateMs = *message.shape.dateMs;
    } else {
        clockMs_ += 60000;
        message.internalDateMs = clockMs_;
    }
    // Runs before the message is registered below, so it cannot be matched to itself. A message
    // that starts a thread lends the thread its own id.
    message.threadId = threadFor(message.shape, options.threadId);
    if (message.threadId.empty())
        message.threadId = message.id;
    message.labelIds = std::move(labelIds);

    // Copied because `message` is moved into the map further down, while the id is still needed
    // after that.
    const std::string id = message.id;
    threads_[message.threadId].push_back(id);
    // Messages without a Message-ID header stay out of this index, since an empty key could
    // identify none of them.
    if (!message.shape.messageIdHeader.empty())
        messageIdHeaders_.emplace(message.shape.messageIdHeader, id);
    HistoryRecord record;
    record.kind = ChangeKind::messageAdded;
    record.message = {id, message.threadId};
    record.labelIds = message.labelIds;
    auto& stored = messages_.emplace(id, std::move(message)).first->second;
    // The history id is known only once the record is appended, so it is written to the stored
    // copy, the local one having been moved from.
    stored.historyId = appendHistory(std::move(record));
    return id;
}

// Applies only real changes and says whether there were any. For a message with INBOX and UNREAD,
// adding STARRED and removing UNREAD and TRASH records STARRED as added and UNREAD as removed, and
// leaves INBOX and STARRED.
bool GmailMailboxModel::modifyLocked(Message& message, const std::vector<std::string>& add,
                                     const std::vector<std::string>& remove) {
    HistoryRecord record;
    for (const auto& id : add) {
        if (!contains(message.labelIds, id) && !contains(record.added, id)) {
            message.labelIds.push_back(id);
            record.added.push_back(id);
        }
    }
    for (const auto& id : remove) {
        const auto found = std::find(message.labelIds.begin(), message.labelIds.end(), id);
        // A label in both lists is kept: adding wins over removing.
        if (found != message.labelIds.end() && !contains(add, id)) {
            message.labelIds.erase(found);
            record.removed.push_back(id);
        }
    }
    // A request that changes nothing writes no record and leaves the message's history id alone,
    // so clients see no empty change.
    if (record.added.empty() && record.removed.empty())
        return false;
    record.kind = ChangeKind::labelsChanged;
    record.message = {message.id, message.threadId};
    // The record carries the labels as they are after the change, not before it.
    record.labelIds = message.labelIds;
    message.historyId = appendHistory(std::move(record));
    return true;
}

bool GmailMailboxModel::modifyLabels(std::string_view id, const std::vector<std::string>& add,
                                     const std::vector<std::string>& remove) {
    std::lock_guard lock(mutex_);
    Message* message = find(id);
    if (!message)
        return false;
    // One unknown label to add rejects the whole request before any label changes. Unknown labels
    // to remove are simply ignored, and the result is true even if the message already was as
    // asked.
    for (const auto& labelId : add)
        if (std::none_of(labels_.begin(), labels_.end(), [&](const auto& l) { return l.id == labelId; }))
            return false;
    modifyLocked(*message, add, remove);
    return true;
}

// Removes a message together with its entries in the thread, header and draft tables. The id must
// not refer to a string inside drafts_: the loop below erases such entries and goes on comparing
// with it, so callers pass a copy.
void GmailMailboxModel::deleteLocked(const std::string& id) {
    const auto found = messages_.find(id);
    if (found == messages_.end())
        return;
    const Message& message = found->second;
    // Filled in while the message still exists, because `message` refers to the map entry erased
    // near the end.
    HistoryRecord record;
    record.kind = ChangeKind::messageDeleted;
    record.message = {message.id, message.threadId};
    record.labelIds = message.labelIds;
    auto& members = threads_[message.threadId];
    members.erase(std::remove(members.begin(), members.end(), id), members.end());
    // A thread without messages is dropped, which keeps threadIds and the thread total in the
    // profile to threads that have some.
    if (members.empty())
        threads_.erase(message.threadId);
    // The header entry is removed only if it points to this message, as another one with the same
    // Message-ID may hold it.
    if (const auto header = messageIdHeaders_.find(message.shape.messageIdHeader);
        header != messageIdHeaders_.end() && header->second == id)
        messageIdHeaders_.erase(header);
    for (auto draft = drafts_.begin(); draft != drafts_.end();)
        draft = draft->second.messageId == id ? drafts_.erase(draft) : std::next(draft);
    messages_.erase(found);
    appendHistory(std::move(record));
}

bool GmailMailboxModel::deleteMessage(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (!find(id))
        return false;
    deleteLocked(std::string(id));
    return true;
}

bool GmailMailboxModel::trashMessage(std::string_view id) {
    std::lock_guard lock(mutex_);
    Message* message = find(id);
    if (!message)
        return false;
    // Other labels, such as UNREAD or STARRED, stay on the message.
    modifyLocked(*message, {"TRASH"}, {"INBOX", "SPAM"});
    return true;
}

bool GmailMailboxModel::untrashMessage(std::string_view id) {
    std::lock_guard lock(mutex_);
    Message* message = find(id);
    if (!message)
        return false;
    // Only TRASH is taken off. The INBOX label that trashMessage removed is not put back.
    modifyLocked(*message, {}, {"TRASH"});
    return true;
}

bool GmailMailboxModel::hasMessage(std::string_view id) const {
    std::lock_guard lock(mutex_);
    return find(id) != nullptr;
}

// An unknown message gives nullopt, while a known one without labels gives an empty list.
std::optional<std::vector<std::string>> GmailMailboxModel::labelIdsOf(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const Message* message = find(id);
    if (!message)
        return std::nullopt;
    return message->labelIds;
}

std::optional<std::string> GmailMailboxModel::threadIdOf(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const Message* message = find(id);
    if (!message)
        return std::nullopt;
    return message->threadId;
}

std::optional<std::string> GmailMailboxModel::rawOf(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const Message* message = find(id);
    if (!message)
        return std::nullopt;
    return message->raw;
}

std::size_t GmailMailboxModel::messageCount() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::vector<std::string> GmailMailboxModel::threadIds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, members] : threads_)
        ids.push_back(id);
    return ids;
}

bool GmailMailboxModel::labelTermMatches(const Message& message, std::string_view value, bool isIn) const {
    // "anywhere" matches every message for in: only; for label: it is looked up like any other
    // name.
    if (isIn && asciiLower(value) == "anywhere")
        return true;
    // System names are tried first, so a user label called "Sent" cannot be reached by that name,
    // only by its id.
    if (const auto system = systemLabelForSearch(value))
        return contains(message.labelIds, *system);
    // Both names go through the same rewriting, so "work-big-plans" finds the label "Work/Big
    // Plans". The first label that fits decides, even if the message lacks it. An unknown label
    // matches no message, so its negated form matches all.
    const std::string wanted = searchLabelName(value);
    for (const auto& label : labels_)
        if (label.id == value || searchLabelName(label.name) == wanted)
            return contains(message.labelIds, label.id);
    return false;
}

bool GmailMailboxModel::matchesQuery(const Message& message, const std::vector<GmailQueryTerm>& terms) const {
    for (const auto& term : terms) {
        bool match = false;
        if (term.op == "in" || term.op == "label") {
            match = labelTermMatches(message, term.value, term.op == "in");
        } else if (term.op == "is") {
            const std::string value = asciiLower(term.value);
            // "read" means that UNREAD is missing. A value neither known here nor to
            // systemLabelForSearch leaves the match false.
            if (value == "read")
                match = !contains(message.labelIds, "UNREAD");
            else if (const auto system = systemLabelForSearch(value))
                match = contains(message.labelIds, *system);
        } else if (term.op == "rfc822msgid") {
            // The brackets are taken off the query's value only; the stored header is compared as
            // it is.
            match = stripAngles(term.value) == message.shape.messageIdHeader;
        } else if (term.op == "has") {
            match = asciiLower(term.value) == "attachment" && hasNamedPart(message.shape.payload);
        } else {
            const std::string needle = caseFolded(term.value);
            // A plain word has an empty operator and is looked for in both subject and sender.
            // "from" switches the subject off and "subject" switches the sender off.
            const bool inSubject = term.op != "from" && caseFolded(message.shape.subject).find(needle) != std::string::npos;
            const bool inFrom = term.op != "subject" && caseFolded(message.shape.from).find(needle) != std::string::npos;
            match = inSubject || inFrom;
        }
        // Rejects in both directions: a plain term that failed and a negated term that matched.
        // For -is:starred on a starred message both values are true, so the message is left out.
        if (match == term.negated)
            return false;
    }
    return true;
}

std::vector<GmailMailboxModel::Listed> GmailMailboxModel::listMessages(const std::vector<std::string>& labelIds,
                                                                  std::string_view query, bool includeSpamTrash,
                                                                  std::optional<GmailListKey> after) const {
    const auto terms = parseGmailQuery(query);
    // Spam and trash stay hidden unless the flag, a requested label or a term of the query asks
    // for them. A negated term such as -in:spam does not count as asking.
    bool spamTrashWanted = includeSpamTrash || contains(labelIds, "SPAM") || contains(labelIds, "TRASH");
    for (const auto& term : terms) {
        const std::string value = asciiLower(term.value);
        if (!term.negated && (term.op == "in" || term.op == "label") &&
            (value == "spam" || value == "trash" || (term.op == "in" && value == "anywhere")))
            spamTrashWanted = true;
    }
    std::lock_guard lock(mutex_);
    std::vector<const Message*> matches;
    for (const auto& [id, message] : messages_) {
        // Continues strictly behind the last message already listed. With a key of date 1000 and
        // sequence 5, the message with date 1000 and sequence 4 is kept, while sequence 5 itself
        // and all newer ones are skipped. Since the key is a position in the order and not an
        // offset, messages added or deleted between two pages do not shift the next one.
        if (after && (message.internalDateMs > after->internalDateMs ||
                      (message.internalDateMs == after->internalDateMs && message.sequence >= after->sequence)))
            continue;
        if (!spamTrashWanted && (contains(message.labelIds, "SPAM") || contains(message.labelIds, "TRASH")))
            continue;
        if (!std::all_of(labelIds.begin(), labelIds.end(), [&](const auto& l) { return contains(message.labelIds, l); }))
            continue;
        if (!matchesQuery(message, terms))
            continue;
        matches.push_back(&message);
    }
    // Newest first, with the later sequence first among equal dates. This has to agree with the
    // `after` test above, or pages would repeat or lose messages.
    std::sort(matches.begin(), matches.end(), [](const Message* a, const Message* b) {
        return a->internalDateMs != b->internalDateMs ? a->internalDateMs > b->internalDateMs
                                                      : a->sequence > b->sequence;
    });
    std::vector<Listed> listed;
    listed.reserve(matches.size());
    for (const Message* message : matches)
        listed.push_back({{message->id, message->threadId}, {message->internalDateMs, message->sequence}});
    return listed;
}

GmailModelDraftRef GmailMailboxModel::createDraft(std::string_view raw, std::optional<std::string> threadId) {
    std::lock_guard lock(mutex_);
    const std::string messageId = addMessageLocked(raw, {{"DRAFT"}, threadId, std::nullopt});
    Draft draft;
    // Each draft moves the number on by 7919, so a counter of 1 gives "r1000000000000007919".
    draft.id = "r" + std::to_string(1000000000000000000ULL + (++draftCounter_) * 7919ULL);
    draft.messageId = messageId;
    draft.sequence = draftCounter_;
    drafts_[draft.id] = draft;
    // The thread is read back from the stored message because the requested one may not have been
    // used.
    return {draft.id, {messageId, messages_.at(messageId).threadId}};
}

std::optional<GmailModelDraftRef> GmailMailboxModel::updateDraft(std::string_view draftId, std::string_view raw,
                                                                 std::optional<std::string> threadId) {
    std::lock_guard lock(mutex_);
    const auto found = drafts_.find(draftId);
    if (found == drafts_.end())
        return std::nullopt;
    // A copy, since deleteLocked erases the entry `found` points to. The draft keeps its id and
    // sequence, while its message is replaced by one with a new id; the history shows a deletion
    // followed by an addition.
    Draft draft = found->second;
    deleteLocked(draft.messageId);  // also forgets the draft entry
    draft.messageId = addMessageLocked(raw, {{"DRAFT"}, threadId, std::nullopt});
    drafts_[draft.id] = draft;
    return GmailModelDraftRef{draft.id, {draft.messageId, messages_.at(draft.messageId).threadId}};
}

bool GmailMailboxModel::deleteDraft(std::string_view draftId) {
    std::lock_guard lock(mutex_);
    const auto found = drafts_.find(draftId);
    if (found == drafts_.end())
        return false;
    // Copied first, because erasing the entry frees the string that deleteLocked needs.
    const std::string messageId = found->second.messageId;
    drafts_.erase(found);
    deleteLocked(messageId);
    return true;
}

std::optional<GmailModelMessageRef> GmailMailboxModel::sendDraft(std::string_view draftId) {
    std::lock_guard lock(mutex_);
    const auto found = drafts_.find(draftId);
    if (found == drafts_.end())
        return std::nullopt;
    // Looked up before the draft entry is erased, as `found` is unusable afterwards.
    Message* message = find(found->second.messageId);
    drafts_.erase(found);
    if (!message)
        return std::nullopt;
    // The message keeps its id and thread and swaps DRAFT for SENT, so clients see a label change
    // rather than a new message.
    modifyLocked(*message, {"SENT"}, {"DRAFT"});
    return GmailModelMessageRef{message->id, message->threadId};
}

std::vector<GmailModelDraftRef> GmailMailboxModel::drafts() const {
    std::lock_guard lock(mutex_);
    std::vector<const Draft*> ordered;
    for (const auto& [id, draft] : drafts_)
        ordered.push_back(&draft);
    // Newest draft first by creation. updateDraft keeps the sequence, so an edited draft holds its
    // place.
    std::sort(ordered.begin(), ordered.end(), [](const Draft* a, const Draft* b) { return a->sequence > b->sequence; });
    std::vector<GmailModelDraftRef> refs;
    for (const Draft* draft : ordered)
        if (const Message* message = find(draft->messageId))
            refs.push_back({draft->id, {message->id, message->threadId}});
    return refs;
}

GmailModelMessageRef GmailMailboxModel::sendMessage(std::string_view raw, std::optional<std::string> threadId) {
    std::lock_guard lock(mutex_);
    const std::string id = addMessageLocked(raw, {{"SENT"}, std::move(threadId), std::nullopt});
    return {id, messages_.at(id).threadId};
}

void GmailMailboxModel::setSendAs(std::vector<GmailModelSendAs> addresses) {
    std::lock_guard lock(mutex_);
    sendAs_ = std::move(addresses);
}

std::uint64_t GmailMailboxModel::historyId() const {
    std::lock_guard lock(mutex_);
    return historyId_;
}

std::uint64_t GmailMailboxModel::historyFloor() const {
    std::lock_guard lock(mutex_);
    return historyFloor_;
}

void GmailMailboxModel::forgetHistoryThrough(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // The floor never sinks, even when called with an older id. The loop can stop at the first
    // newer record because the ids are in order.
    historyFloor_ = std::max(historyFloor_, id);
    while (!history_.empty() && history_.front().id <= id)
        history_.pop_front();
}

void GmailMailboxModel::setHistoryLimit(std::optional<std::size_t> records) {
    std::lock_guard lock(mutex_);
    // Takes effect at once on the records already held. Passing nullopt lifts the limit but does
    // not bring dropped records back.
    historyLimit_ = records;
    trimHistory();
}

json GmailMailboxModel::profileJSON() const {
    std::lock_guard lock(mutex_);
    // The history id is written as a string, as the Gmail API does with 64-bit numbers; the totals
    // are plain numbers.
    return {{"emailAddress", emailAddress_},
            {"messagesTotal", messages_.size()},
            {"threadsTotal", threads_.size()},
            {"historyId", std::to_string(historyId_)}};
}

namespace {

json labelFields(const GmailModelLabel& label) {
    json out = {{"id", label.id}, {"name", label.name}};
    if (label.messageListVisibility)
        out["messageListVisibility"] = *label.messageListVisibility;
    if (label.labelListVisibility)
        out["labelListVisibility"] = *label.labelListVisibility;
    out["type"] = label.type;
    // The colour object appears if at least one of the two colours is set, and holds only those
    // that are.
    if (label.backgroundColor || label.textColor) {
        json color = json::object();
        if (label.textColor)
            color["textColor"] = *label.textColor;
        if (label.backgroundColor)
            color["backgroundColor"] = *label.backgroundColor;
        out["color"] = std::move(color);
    }
    return out;
}

}  // namespace

json GmailMailboxModel::labelsListJSON() const {
    std::lock_guard lock(mutex_);
    json list = json::array();
    for (const auto& label : labels_)
        list.push_back(labelFields(label));
    return {{"labels", std::move(list)}};
}

std::optional<json> GmailMailboxModel::labelJSON(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto label = std::find_if(labels_.begin(), labels_.end(), [&](const auto& l) { return l.id == id; });
    if (label == labels_.end())
        return std::nullopt;
    std::int64_t messagesTotal = 0;
    std::int64_t messagesUnread = 0;
    std::set<std::string> threads;
    std::set<std::string> unreadThreads;
    // Counts are worked out afresh by walking the messages. The sets count each thread once: two
    // messages of one thread under this label, one of them unread, give 2 messages, 1 unread, 1
    // thread and 1 unread thread.
    for (const auto& [messageId, message] : messages_) {
        if (!contains(message.labelIds, label->id))
            continue;
        ++messagesTotal;
        threads.insert(message.threadId);
        if (contains(message.labelIds, "UNREAD")) {
            ++messagesUnread;
            unreadThreads.insert(message.threadId);
        }
    }
    json out = labelFields(*label);
    out["messagesTotal"] = messagesTotal;
    out["messagesUnread"] = messagesUnread;
    out["threadsTotal"] = threads.size();
    out["threadsUnread"] = unreadThreads.size();
    return out;
}

json GmailMailboxModel::messageJSONLocked(const Message& message, GmailMessageFormat format,
                                          const std::vector<std::string>& metadataHeaders) const {
    json out = {{"id", message.id}, {"threadId", message.threadId}};
    // A message without labels has no labelIds field at all, rather than an empty list.
    if (!message.labelIds.empty())
        out["labelIds"] = message.labelIds;
    out["snippet"] = message.shape.snippet;
    out["sizeEstimate"] = message.raw.size();
    out["historyId"] = std::to_string(message.historyId);
    out["internalDate"] = std::to_string(message.internalDateMs);
    switch (format) {
    case GmailMessageFormat::minimal:
        break;
    case GmailMessageFormat::full:
        out["payload"] = message.shape.payload;
        break;
    case GmailMessageFormat::raw:
        out["raw"] = base64URLEncode(message.raw);
        break;
    // Only the headers of the top part are given, without body or child parts. An empty filter
    // means all headers, which is what draftJSON relies on; names are compared without regard to
    // case and returned as the message spells them.
    case GmailMessageFormat::metadata: {
        json headers = json::array();
        for (const auto& header : message.shape.headers) {
            const std::string name = asciiLower(header.at("name").get<std::string>());
            if (metadataHeaders.empty() || std::any_of(metadataHeaders.begin(), metadataHeaders.end(),
                                                       [&](const auto& wanted) { return asciiLower(wanted) == name; }))
                headers.push_back(header);
        }
        out["payload"] = {{"partId", ""},
                          {"mimeType", message.shape.topMimeType},
                          {"filename", ""},
                          {"headers", std::move(headers)}};
        break;
    }
    }
    return out;
}

std::optional<json> GmailMailboxModel::messageJSON(std::string_view id, GmailMessageFormat format,
                                                   const std::vector<std::string>& metadataHeaders) const {
    std::lock_guard lock(mutex_);
    const Message* message = find(id);
    if (!message)
        return std::nullopt;
    return messageJSONLocked(*message, format, metadataHeaders);
}

std::optional<json> GmailMailboxModel::threadJSON(std::string_view id, GmailMessageFormat format,
                                                  const std::vector<std::string>& metadataHeaders) const {
    std::lock_guard lock(mutex_);
    const auto thread = threads_.find(id);
    if (thread == threads_.end())
        return std::nullopt;
    std::vector<const Message*> members;
    for (const auto& messageId : thread->second)
        if (const Message* message = find(messageId))
            members.push_back(message);
    // Oldest first, the reverse of listMessages, with the same tie-break by sequence.
    std::sort(members.begin(), members.end(), [](const Message* a, const Message* b) {
        return a->internalDateMs != b->internalDateMs ? a->internalDateMs < b->internalDateMs
                                                      : a->sequence < b->sequence;
    });
    std::uint64_t historyId = 0;
    json messages = json::array();
    for (const Message* message : members) {
        // The thread's history id is the highest among its messages, so it rises when any of them
        // changes.
        historyId = std::max(historyId, message->historyId);
        messages.push_back(messageJSONLocked(*message, format, metadataHeaders));
    }
    return json{{"id", thread->first}, {"historyId", std::to_string(historyId)}, {"messages", std::move(messages)}};
}

std::optional<json> GmailMailboxModel::attachmentJSON(std::string_view messageId, std::string_view attachmentId) const {
    std::lock_guard lock(mutex_);
    const Message* message = find(messageId);
    if (!message)
        return std::nullopt;
    const auto found = message->shape.attachments.find(std::string(attachmentId));
    if (found == message->shape.attachments.end())
        return std::nullopt;
    // The size is that of the decoded content, not of the longer base64 text beside it.
    return json{{"attachmentId", found->first}, {"size", found->second.size()}, {"data", base64URLEncode(found->second)}};
}

std::optional<json> GmailMailboxModel::draftJSON(std::string_view draftId, GmailMessageFormat format) const {
    std::lock_guard lock(mutex_);
    const auto found = drafts_.find(draftId);
    if (found == drafts_.end())
        return std::nullopt;
    const Message* message = find(found->second.messageId);
    if (!message)
        return std::nullopt;
    return json{{"id", found->second.id}, {"message", messageJSONLocked(*message, format, {})}};
}

json GmailMailboxModel::sendAsJSON() const {
    std::lock_guard lock(mutex_);
    json list = json::array();
    // Until addresses are set, the mailbox's own address stands as the primary and default sender.
    if (sendAs_.empty()) {
        list.push_back({{"sendAsEmail", emailAddress_},
                        {"displayName", ""},
                        {"replyToAddress", ""},
                        {"signature", ""},
                        {"isPrimary", true},
                        {"isDefault", true}});
    }
    for (const auto& address : sendAs_) {
        json entry = {{"sendAsEmail", address.sendAsEmail},
                      {"displayName", address.displayName},
                      {"replyToAddress", ""},
                      {"signature", address.signature}};
        // Additional addresses are reported as already verified; the primary one carries no
        // verification status.
        if (address.isPrimary)
            entry["isPrimary"] = true;
        else
            entry["verificationStatus"] = "accepted";
        list.push_back(std::move(entry));
    }
    return {{"sendAs", std::move(list)}};
}

GmailMailboxModel::HistoryPage GmailMailboxModel::historyPage(std::uint64_t startAfter, std::size_t maxResults) const {
    std::lock_guard lock(mutex_);
    HistoryPage page;
    // Starts with the first record newer than startAfter. The floor is not consulted here, so a
    // caller that must detect dropped history has to compare with historyFloor itself.
    auto record = std::lower_bound(history_.begin(), history_.end(), startAfter + 1,
                                   [](const HistoryRecord& r, std::uint64_t id) { return r.id < id; });
    for (; record != history_.end(); ++record) {
        // Checked before a record is added, so `more` is set only if another one really follows.
        // With the records 5, 6 and 7, a start after 5 and a maximum of 1, the page holds 6, sets
        // `more` and ends with lastId 6; starting after 6 then gives 7 without `more`.
        if (page.records.size() >= maxResults) {
            page.more = true;
            break;
        }
        json change = {{"message", {{"id", record->message.id}, {"threadId", record->message.threadId}}}};
        if (!record->labelIds.empty())
            change["message"]["labelIds"] = record->labelIds;
        json entry = {{"id", std::to_string(record->id)}, {"messages", json::array({messageRefJSON(record->message)})}};
        switch (record->kind) {
        case ChangeKind::messageAdded:
            entry["messagesAdded"] = json::array({change});
            break;
        case ChangeKind::messageDeleted:
            entry["messagesDeleted"] = json::array({change});
            break;
        case ChangeKind::labelsChanged:
            // One record can yield both lists. Each works on its own copy of `change`, whose outer
            // labelIds name only the labels added or removed, while the message inside shows the
            // labels left after the change.
            if (!record->added.empty()) {
                json added = change;
                added["labelIds"] = record->added;
                entry["labelsAdded"] = json::array({added});
            }
            if (!record->removed.empty()) {
                json removed = change;
                removed["labelIds"] = record->removed;
                entry["labelsRemoved"] = json::array({removed});
            }
            break;
        }
        page.records.push_back(std::move(entry));
        page.lastId = record->id;
    }
    return page;
}

}  // namespace nalvo::test
