#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::pickers {

// Text with white space and line breaks taken off both ends.
std::string trimmed(std::string_view text);
// Whether `text` holds `query` ignoring case (Unicode folding); an empty query is held.
bool containsIgnoringCase(std::string_view text, std::string_view query);

// The number of distinct conversations among the messages.
std::size_t conversationCount(const std::vector<model::MailMessage>& messages);
// Whether the messages come from two or more accounts.
bool spansMultipleAccounts(const std::vector<model::MailMessage>& messages);
// The orange notice naming the only account that will be affected; "this account"
// when it is gone.
std::string multipleAccountsNotice(const std::optional<std::string>& accountShortName);

// What the pickers read of the selection when they work out their targets.
struct SelectionFacts {
    std::set<UUID> selectedIDs;
    // The messages of every selected conversation (the list's order).
    std::vector<model::MailMessage> selectedConversationMessages;
    // The state's freshest copy of a message.
    std::function<std::optional<model::MailMessage>(const UUID&)> findMessage;
    // The picker was opened from a row outside the selection: it acts on that row's
    // conversation alone.
    std::optional<std::vector<model::MailMessage>> rowConversation;
};

// The label picker's targets: the selected conversations of the anchor's account,
// else the anchor alone.
std::vector<model::MailMessage> labelPickerTargets(const model::MailMessage& anchor, const SelectionFacts& facts);
// The move popover's: the anchor below two selected messages, else the selected
// conversations of the anchor's account.
std::vector<model::MailMessage> moveTargets(const model::MailMessage& anchor, const SelectionFacts& facts);
// The transfer popover's: the anchor's conversation (`anchorConversation`, empty when
// it is not listed) below two selected messages, else as the move; never empty.
std::vector<model::MailMessage> transferTargets(const model::MailMessage& anchor, const SelectionFacts& facts,
                                                const std::vector<model::MailMessage>& anchorConversation);
// How many message ids count as selected for headers and the move: none for a row
// outside the selection.
std::size_t effectiveSelectedCount(const SelectionFacts& facts);

// The transfer list: the other accounts, narrowed by address or short name.
std::vector<model::MailAccount> filteredAccounts(const std::vector<model::MailAccount>& accounts,
                                                 const UUID& sourceAccountID, std::string_view searchText);

// Keys the pickers react to, as the widgets report them.
enum class PickerKey { tab, up, down, space, enter, escape };
// Where the key was pressed.
enum class PickerFocusPlace { searchField, row, applyButton, cancelButton, elsewhere };
// What became of a key press.
enum class KeyOutcome { unhandled, handled, confirm, cancel };

// Focus and search of a filtered list of rows (Gmail label ids). A row's keys act
// only while it holds the focus.
class PickerListFocus {
public:
    std::optional<std::string> focusedID;
    bool searchFocused = true;

    // After the list changed under the search: a focused row the list lost moves to
    // the first row, or to none.
    void keepInList(const std::vector<std::string>& ids);
    void focusFirst(const std::vector<std::string>& ids);
    void focusLast(const std::vector<std::string>& ids);
    // By `offset` rows; nothing when that leaves the list.
    void move(const std::vector<std::string>& ids, int offset);
    // The row's position, when it is listed.
    static std::optional<std::size_t> position(const std::vector<std::string>& ids, const std::string& id);
};

}  // namespace nalvo::pickers
