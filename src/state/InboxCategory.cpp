/*
 * Keeps the texts of the inbox categories in one constant table and answers each lookup from it.
 * Going from category to text indexes the table by the enum's value; going from stored text to
 * category searches the raw column.
 */
#include "state/InboxCategory.h"

#include "state/EnumText.h"

namespace nalvo::state {

namespace {

struct Row {
    std::string_view raw;
    std::string_view label;  // empty: none
    std::string_view title;
    std::string_view symbol;
};

// The order must follow the enum: forums has the value 4 and reads the fifth row.
constexpr std::array<Row, 5> rows = {{
    {"primary", "", "Primary", "tray"},
    {"social", "CATEGORY_SOCIAL", "Social", "person.2"},
    {"promotions", "CATEGORY_PROMOTIONS", "Promotions", "tag"},
    {"updates", "CATEGORY_UPDATES", "Updates", "info.circle"},
    {"forums", "CATEGORY_FORUMS", "Forums", "bubble.left.and.bubble.right"},
}};

const Row& row(InboxCategory category) { return enumRow(rows, category); }

}  // namespace

std::string_view rawText(InboxCategory category) { return row(category).raw; }

std::optional<InboxCategory> inboxCategoryFromRawText(std::string_view text) {
    return enumFromRawText<InboxCategory>(rows, text);
}

std::optional<std::string_view> gmailLabel(InboxCategory category) {
    // Primary has no label of its own.
    if (row(category).label.empty()) return std::nullopt;
    return row(category).label;
}

std::string_view title(InboxCategory category) { return row(category).title; }
std::string_view symbol(InboxCategory category) { return row(category).symbol; }

}  // namespace nalvo::state
