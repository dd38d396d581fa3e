/*
 * Describes which mailbox the message list shows and translates that choice into a storage key, a
 * title and the Gmail labels to look for. Two constant tables drive it: one row per kind for keys
 * and titles, and one row per system label for display names and symbols. A selection written by
 * storageKey is read back by fromStorageKey, which tries the fixed names first and then splits the
 * key into a prefix, an account UUID and a label id.
 */
#include "model/MailboxSelection.h"

#include <algorithm>

#include "model/Hashing.h"

namespace nalvo::model {

namespace {

using Kind = MailboxSelection::Kind;

struct CaseInfo {
    Kind kind;
    std::string_view key;  // storage key of the cases without values
    std::string_view title;
};

// Rows must stand in the order of the Kind enumerators, because info() uses the enumerator's value
// as the index. A new kind needs its row at the same position and a larger array size.
constexpr std::array<CaseInfo, 12> cases = {{
    {Kind::account, "", "Account"},
    {Kind::label, "", "Label"},
    {Kind::allInboxes, "allInboxes", "All Inboxes"},
    {Kind::unread, "unread", "Unread"},
    {Kind::starred, "starred", "Starred"},
    {Kind::drafts, "drafts", "Drafts"},
    {Kind::sent, "sent", "Sent"},
    {Kind::trash, "trash", "Trash"},
    {Kind::archive, "archive", "Archive"},
    {Kind::important, "important", "Important"},
    {Kind::spam, "spam", "Spam"},
    {Kind::snoozed, "snoozed", "Snoozed"},
}};

const CaseInfo& info(Kind kind) { return cases[static_cast<std::size_t>(kind)]; }

bool isAccountSystemLabel(std::string_view id) {
    return std::find(accountSystemLabelIds.begin(), accountSystemLabelIds.end(), id) !=
           accountSystemLabelIds.end();
}

// Splits at "." from the left, dropping empty pieces; after two non-empty pieces the
// rest (dots included) is the third and last piece, dropped when empty.
std::vector<std::string_view> keyPieces(std::string_view key) {
    std::vector<std::string_view> pieces;
    while (!key.empty()) {
        // The rest is taken whole so that label ids may contain dots: "label.U.a.b" gives "label",
        // "U" and "a.b". The pieces are views into the caller's text and last only as long as it
        // does.
        if (pieces.size() == 2) {
            pieces.push_back(key);
            break;
        }
        auto dot = key.find('.');
        // Without a further dot, `dot` is npos and substr takes everything left.
        std::string_view piece = key.substr(0, dot);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (dot == std::string_view::npos) {
            break;
        }
        key.remove_prefix(dot + 1);
    }
    return pieces;
}

struct LabelInfo {
    std::string_view id;
    std::string_view title;
    std::string_view symbol;
};

// Holds the ids of accountSystemLabelIds plus INBOX and UNREAD, which have a title and symbol but
// are not offered as system mailboxes of an account.
constexpr std::array<LabelInfo, 9> systemLabels = {{
    {"STARRED", "Starred", "star"},
    {"IMPORTANT", "Important", "exclamationmark.shield"},
    {"DRAFT", "Drafts", "doc.text"},
    {"SENT", "Sent", "paperplane"},
    {"ARCHIVE", "Archive", "archivebox"},
    {"SPAM", "Spam", "exclamationmark.octagon"},
    {"TRASH", "Trash", "trash"},
    {"INBOX", "Inbox", "tray"},
    {"UNREAD", "Unread", "tray"},
}};

// Matches the id exactly, letter case included; null means it is not in the table.
const LabelInfo* systemLabel(std::string_view id) {
    for (const auto& label : systemLabels) {
        if (label.id == id) {
            return &label;
        }
    }
    return nullptr;
}

}  // namespace

// Gives `account` and `label` default values, so that the functions below can dereference the
// optionals by kind alone without checking them.
MailboxSelection::MailboxSelection(Kind kind) : kind_(kind) {
    if (kind == Kind::account) {
        accountID_ = UUID();
    } else if (kind == Kind::label) {
        accountID_ = UUID();
        gmailLabelID_ = std::string();
    }
}

MailboxSelection MailboxSelection::account(const UUID& accountID) {
    // Starts from a kind without values so the constructor leaves both optionals empty; only what
    // belongs to the final kind is then set.
    MailboxSelection selection(Kind::allInboxes);
    selection.kind_ = Kind::account;
    selection.accountID_ = accountID;
    return selection;
}

MailboxSelection MailboxSelection::label(const UUID& accountID, std::string gmailLabelID) {
    MailboxSelection selection(Kind::allInboxes);
    selection.kind_ = Kind::label;
    selection.accountID_ = accountID;
    selection.gmailLabelID_ = std::move(gmailLabelID);
    return selection;
}

// The dereferences rely on the constructor and factories having set the values that go with each
// kind.
std::string MailboxSelection::storageKey() const {
    switch (kind_) {
        case Kind::account:
            return "account." + accountID_->text();
        case Kind::label:
            return "label." + accountID_->text() + "." + *gmailLabelID_;
        default:
            return std::string(info(kind_).key);
    }
}

std::optional<MailboxSelection> MailboxSelection::fromStorageKey(std::string_view key) {
    for (const auto& entry : cases) {
        // Rows with an empty key belong to the kinds that carry values; those are parsed from
        // their pieces below.
        if (!entry.key.empty() && entry.key == key) {
            return MailboxSelection(entry.kind);
        }
    }
    auto pieces = keyPieces(key);
    // The piece count is part of the format: "account.<UUID>.x" has three pieces and is refused,
    // as is a label key with nothing after the UUID. A UUID that does not parse also ends in
    // nullopt.
    if (pieces.size() == 2 && pieces[0] == "account") {
        if (auto id = UUID::parse(pieces[1])) {
            return account(*id);
        }
    } else if (pieces.size() == 3 && pieces[0] == "label") {
        if (auto id = UUID::parse(pieces[1])) {
            return label(*id, std::string(pieces[2]));
        }
    }
    return std::nullopt;
}

std::string MailboxSelection::title() const { return std::string(info(kind_).title); }

// The account is not part of the result: an account's inbox and All Inboxes both give INBOX, and
// accountID() tells them apart.
std::vector<std::string> MailboxSelection::gmailLabelIds() const {
    switch (kind_) {
        case Kind::account:
        case Kind::allInboxes:
            return {"INBOX"};
        case Kind::label:
            // "ARCHIVE" is not a label Gmail puts on messages, so asking for it would match
            // nothing. An empty list means no label is required, and isArchive() is what
            // identifies this mailbox.
            if (*gmailLabelID_ == "ARCHIVE") {
                return {};
            }
            return {*gmailLabelID_};
        case Kind::unread:
            // Both labels are required, so unread mail outside the inbox is not listed.
            return {"INBOX", "UNREAD"};
        case Kind::starred:
            return {"STARRED"};
        case Kind::drafts:
            return {"DRAFT"};
        case Kind::sent:
            return {"SENT"};
        case Kind::trash:
            return {"TRASH"};
        case Kind::important:
            return {"IMPORTANT"};
        case Kind::spam:
            return {"SPAM"};
        case Kind::archive:
        case Kind::snoozed:
            return {};
    }
    return {};
}

// Brings the unified and the per-account form of a mailbox to one id: Kind::starred and a label
// selection of "STARRED" both give "STARRED". A label selection of "INBOX" or of a user's own
// label gives nullopt.
std::optional<std::string> MailboxSelection::systemLabelId() const {
    switch (kind_) {
        case Kind::label:
            if (isAccountSystemLabel(*gmailLabelID_)) {
                return *gmailLabelID_;
            }
            return std::nullopt;
        case Kind::starred:
            return "STARRED";
        case Kind::drafts:
            return "DRAFT";
        case Kind::sent:
            return "SENT";
        case Kind::trash:
            return "TRASH";
        case Kind::archive:
            return "ARCHIVE";
        case Kind::important:
            return "IMPORTANT";
        case Kind::spam:
            return "SPAM";
        case Kind::account:
        case Kind::allInboxes:
        case Kind::unread:
        case Kind::snoozed:
            return std::nullopt;
    }
    return std::nullopt;
}

// True for the unified archive and for one account's "ARCHIVE" label; an empty optional compares
// unequal to the text.
bool MailboxSelection::isArchive() const { return systemLabelId() == "ARCHIVE"; }

const std::vector<MailboxSelection>& MailboxSelection::unifiedMailboxes() {
    // Built once on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const std::vector<MailboxSelection> mailboxes = {
        MailboxSelection(Kind::unread),  MailboxSelection(Kind::starred),
        MailboxSelection(Kind::snoozed), MailboxSelection(Kind::important),
        MailboxSelection(Kind::drafts),  MailboxSelection(Kind::sent),
        MailboxSelection(Kind::archive), MailboxSelection(Kind::spam),
        MailboxSelection(Kind::trash),
    };
    return mailboxes;
}

std::string systemLabelTitle(std::string_view labelId) {
    const LabelInfo* label = systemLabel(labelId);
    // Copies the chosen view into a string of its own, so the result does not depend on the
    // caller's `labelId` staying alive.
    return std::string(label ? label->title : labelId);
}

std::string systemLabelSymbol(std::string_view labelId) {
    const LabelInfo* label = systemLabel(labelId);
    return std::string(label ? label->symbol : "tray");
}

}  // namespace nalvo::model

std::size_t std::hash<nalvo::model::MailboxSelection>::operator()(
    const nalvo::model::MailboxSelection& selection) const noexcept {
    // Hashes the three members that operator== compares. Equal selections hash alike because the
    // values a kind does not use stay empty.
    return nalvo::model::hashValues(static_cast<int>(selection.kind()), selection.accountID(),
                                    selection.gmailLabelID());
}
