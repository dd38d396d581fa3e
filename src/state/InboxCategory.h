#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nalvo::state {

// The inbox tabs of Gmail's categories. Stored and keyed by raw text.
enum class InboxCategory { primary, social, promotions, updates, forums };

inline constexpr std::array<InboxCategory, 5> allInboxCategories = {
    InboxCategory::primary, InboxCategory::social, InboxCategory::promotions, InboxCategory::updates,
    InboxCategory::forums};

std::string_view rawText(InboxCategory category);
// Exact, case-sensitive match of a raw text; anything else gives none.
std::optional<InboxCategory> inboxCategoryFromRawText(std::string_view text);
// The Gmail label that places a conversation in the category; none for primary.
std::optional<std::string_view> gmailLabel(InboxCategory category);
std::string_view title(InboxCategory category);
std::string_view symbol(InboxCategory category);

}  // namespace nalvo::state
