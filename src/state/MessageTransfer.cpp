#include "state/MessageTransfer.h"

#include <array>

namespace nalvo::state::MessageTransfer {

std::vector<model::MailAccount> otherAccounts(const std::vector<model::MailAccount>& accounts, const UUID& accountID) {
    std::vector<model::MailAccount> result;
    for (const auto& account : accounts)
        if (account.id != accountID) result.push_back(account);
    return result;
}

bool exceedsGmailSizeLimit(std::string_view raw) {
    // Trailing padding, if the text already has it, is not data.
    std::size_t padding = 0;
    while (!raw.empty() && raw.back() == '=') {
        raw.remove_suffix(1);
        ++padding;
    }
    if (padding > 2) return true;
    // Padded to a multiple of 4, a group of 1 leftover character is no base64.
    const std::size_t rest = raw.size() % 4;
    if (rest == 1) return true;
    if (padding != 0 && (rest + padding) % 4 != 0) return true;
    const std::size_t decoded = raw.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1);
    // Too large either way: no need to look at the characters.
    if (decoded > kGmailSizeLimit) return true;
    static constexpr auto alphabet = [] {
        std::array<bool, 256> table{};
        for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = true;
        for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = true;
        for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
        for (char c : {'-', '_', '+', '/'}) table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    for (const char c : raw)
        if (!alphabet[static_cast<unsigned char>(c)]) return true;
    return false;
}

std::vector<std::string> importLabelIds(const model::MailMessage& source, const std::optional<std::string>& labelId) {
    std::vector<std::string> labels{labelId.value_or("INBOX")};
    if (source.isUnread) labels.emplace_back("UNREAD");
    if (source.isStarred) labels.emplace_back("STARRED");
    return labels;
}

}  // namespace nalvo::state::MessageTransfer
