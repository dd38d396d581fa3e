/*
 * Checks the rules that turn stored mail labels into what the user sees: short names, colours, the
 * sorted list of an account's own labels, and the chips on a message. Labels are built by one
 * helper and grouped per account; messages carry only label ids, which are looked up in that
 * group. The order of the stored labels matters throughout, as it settles ties in sorting and
 * decides which colour a shared short name gets.
 */
#include "labels/LabelDisplay.h"

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

// Gives a user label with white text and, unless one is passed, no background. Tests that need a
// system or hidden label change the field afterwards.
model::MailLabel label(const UUID& account, const std::string& id, const std::string& name,
                       std::optional<std::string> background = std::nullopt) {
    model::MailLabel result;
    result.accountId = account;
    result.gmailLabelId = id;
    result.name = name;
    result.type = "user";
    result.colorBackground = std::move(background);
    result.colorText = "#ffffff";
    return result;
}

// The leaf is the last piece that isn't empty, so "Work/" gives "Work"; "//" has no such piece and
// comes back whole. Account colours match exactly, so "Teal" is unknown and falls back to "blue".
TEST(LabelDisplay, LeafNamesAndColours) {
    struct Case {
        const char* name;
        const char* leaf;
    } leaves[] = {{"Work/Clients/Acme", "Acme"}, {"Work/", "Work"}, {"//", "//"}, {"", ""}, {"Plain", "Plain"}};
    for (const auto& c : leaves) EXPECT_EQ(labelLeafName(c.name), c.leaf) << c.name;

    struct Colour {
        const char* name;
        const char* expected;
    } colours[] = {{"teal", "teal"}, {"Teal", "blue"}, {"", "blue"}, {"blue", "blue"}, {"indigo", "indigo"},
                   {"magenta", "blue"}};
    for (const auto& c : colours) EXPECT_EQ(accountColor(c.name), c.expected) << c.name;

    // Chips read colours as the palette does: the "#" is optional.
    for (const char* good : {"#ff0080", "ff0080"})
        EXPECT_EQ(labelColorComponents(good), (std::array<double, 3>{1.0, 0.0, 128 / 255.0})) << good;
    // Five digits, a letter outside hex, seven digits and no digits at all: each gives no colour
    // rather than a partly read one.
    for (const char* bad : {"#ff008", "#gg0080", "#ff00800", ""}) EXPECT_FALSE(labelColorComponents(bad)) << bad;
}

// Upper and lower case count as equal, so "apple" precedes "Banana", which a plain byte comparison
// would reverse.
TEST(LabelDisplay, UserLabelsSortCaseInsensitivelyAndStably) {
    const UUID account = UUID::random();
    auto banana = label(account, "L1", "Banana");
    auto apple = label(account, "L2", "apple");
    auto first = label(account, "L3", "Same");
    auto second = label(account, "L4", "Same");
    auto system = label(account, "INBOX", "INBOX");
    system.type = "system";
    // Its type stays "user" from the helper, so leaving it out of the list can't rest on the type.
    auto category = label(account, "CATEGORY_SOCIAL", "Social");
    const LabelsByAccount labels = {{account, {banana, first, system, apple, category, second}}};
    std::vector<std::string> ids;
    for (const auto& l : userLabels(account, labels)) ids.push_back(l.gmailLabelId);
    // L3 and L4 share the name "Same" and must keep their stored order; that needs a stable sort.
    EXPECT_EQ(ids, (std::vector<std::string>{"L2", "L1", "L3", "L4"}));
    // An account missing from the map gives an empty list, not an exception.
    EXPECT_TRUE(userLabels(UUID::random(), labels).empty());
}

TEST(LabelDisplay, ChipRules) {
    const UUID account = UUID::random();
    auto hidden = label(account, "L9", "Hidden", "#000000");
    // The id and type are those of an ordinary user label; this field alone suppresses the chip.
    hidden.messageListVisibility = "hide";
    const LabelsByAccount labels = {{account,
                                     {label(account, "L1", "Work/Todo", "#ff0000"), label(account, "L2", "Home/Todo", "#00ff00"),
                                      label(account, "L3", "Plain"), hidden}}};
    auto message = [&](std::vector<std::string> ids) {
        model::MailMessage m;
        m.accountId = account;
        m.labelIds = std::move(ids);
        return m;
    };
    auto names = [](const std::vector<LabelChipItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.name);
        return result;
    };
    using Strings = std::vector<std::string>;

    // Only the seven system ids and category ids give no chip: importance, other
    // system labels and unknown ids stand for themselves, without colours.
    auto withSystem = labels;
    auto system = label(account, "CHAT", "CHAT");
    system.type = "system";
    withSystem.at(account).push_back(system);
    // Twelve ids go in. The seven system ids and CATEGORY_UPDATES drop out, which leaves four
    // chips in the order of the message.
    const auto shown = chipItems(
        message({"INBOX", "UNREAD", "STARRED", "SENT", "TRASH", "DRAFT", "SPAM", "L3", "CATEGORY_UPDATES", "IMPORTANT",
                 "CHAT", "Label_7"}),
        withSystem, true);
    EXPECT_EQ(names(shown), (Strings{"Plain", "IMPORTANT", "CHAT", "Label_7"}));
    // The account knows neither "IMPORTANT" nor "Label_7": no colours.
    for (const std::size_t unknown : {1u, 3u}) {
        // Index 2, CHAT, is left out of this loop because the account does store that label.
        EXPECT_FALSE(shown[unknown].background) << shown[unknown].name;
        EXPECT_FALSE(shown[unknown].text) << shown[unknown].name;
    }
    // Gmail keeps the label out of lists: no chip.
    EXPECT_TRUE(chipItems(message({"L9"}), labels, true).empty());
    // Same leaf twice: two chips, both coloured like the first in stored order.
    const auto todo = chipItems(message({"L2", "L1"}), labels, true);
    // Must be an ASSERT, as the lines below index both elements.
    ASSERT_EQ(todo.size(), 2u);
    EXPECT_EQ(todo[0].name, "Todo");
    // The message names L2 first, and L2 is green, yet both chips are red: L1 comes first among
    // the account's labels.
    EXPECT_EQ(todo[0].background, (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(todo[1].background, todo[0].background);
    // Colours off: none at all.
    for (const auto& item : chipItems(message({"L1"}), labels, false)) {
        EXPECT_FALSE(item.background);
        EXPECT_FALSE(item.text);
    }
    // A repeated id gives two names; applied labels keep the given order.
    EXPECT_EQ(messageLabelNames(message({"L3", "L3"}), labels), (Strings{"Plain", "Plain"}));
    // The given order is that of the label list passed in, not of the message: the message says
    // L3, L1 and the result starts with L1.
    const auto applied = appliedLabels(message({"L3", "L1"}), labels.at(account));
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].gmailLabelId, "L1");
}

}  // namespace
}  // namespace nalvo::ui
