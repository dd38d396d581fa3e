#include "state/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nalvo::state {
namespace {

// One entry per command: a unique action name and palette id, each accelerator on
// one command only, and what every surface needs to show it.
TEST(CommandTable, EveryCommandHasOneEntryWithUniqueNamesAndAccelerators) {
    std::set<std::string_view> names;
    std::set<std::string_view> paletteIDs;
    std::set<std::string_view> accelerators;
    std::set<CommandID> ids;
    for (const auto& entry : commandTable()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_TRUE(ids.insert(entry.id).second);
        EXPECT_TRUE(names.insert(entry.name).second);
        EXPECT_EQ(commandWithAction(entry.name), entry.id);
        EXPECT_NE(entry.surfaces, 0);
        for (const auto accel : entry.accelerators) EXPECT_TRUE(accelerators.insert(accel).second) << accel;
        EXPECT_EQ(entry.accelerators.empty(), entry.keyScope == KeyScope::none);
        if (entry.offeredOn(Surface::menuBar)) {
            EXPECT_FALSE(commandTitle(entry.id, {}).empty());
        }
        // Rows and palette rows show a symbol; only a destructive row entry may go without.
        if (entry.offeredOn(Surface::palette) || (entry.offeredOn(Surface::rowMenu) && !entry.isDestructive)) {
            EXPECT_FALSE(entry.look.symbol.empty());
        }
        EXPECT_EQ(entry.offeredOn(Surface::palette), !entry.paletteID.empty());
        if (!entry.paletteID.empty()) {
            EXPECT_TRUE(paletteIDs.insert(entry.paletteID).second);
        }
        EXPECT_TRUE(entry.rowTitle.empty() || entry.offeredOn(Surface::rowMenu));
        EXPECT_TRUE(entry.paletteTitle.empty() || entry.offeredOn(Surface::palette));
    }
    EXPECT_EQ(commandEntry(CommandID::about).name, "about");
    EXPECT_EQ(profileAccelerator(10), std::nullopt);
}

// The recently run list stores palette ids across launches: they never change.
TEST(CommandTable, PaletteIdsStayTheStoredOnes) {
    std::set<std::string_view> ids;
    for (const auto& entry : commandTable())
        if (!entry.paletteID.empty()) ids.insert(entry.paletteID);
    const std::set<std::string_view> stored = {
        "reply",      "replyAll",          "forward",     "forwardAttachment", "forwardConversationAttachment",
        "archive",    "spam",              "read",        "star",              "important",
        "moveTo",     "editLabels",        "snooze",      "share",             "copyNalvoLink",
        "copyGmailLink", "print",          "exportPDF",   "printConversation", "exportConversationPDF",
        "showOriginal", "forwardSelectionAttachment", "restore", "trash", "filter.clear",
        "compose",    "sync",              "settings"};
    EXPECT_EQ(ids, stored);
}

}  // namespace
}  // namespace nalvo::state
