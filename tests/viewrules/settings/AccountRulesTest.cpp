/*
 * Checks the rules behind the account settings: which account stays selected, how a drop becomes a
 * list move, how a compose font is read and stored, and which name and badge are shown. The rules
 * take plain values and return a result, so a table of cases covers most of them. For the edited
 * fields, loadedFieldCopies() makes the copies on screen, and followStoredAccount() later weighs
 * them against the stored account before and after a change.
 */
#include "state/AppState.h"
#include "viewrules/settings/AccountRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nalvo::settings {
namespace {

// Every call draws a new id, so accounts stay distinct whatever their address. The names and
// signatures are left at their defaults for the tests to fill.
model::MailAccount account(std::string email) {
    model::MailAccount a;
    a.id = UUID::random();
    a.email = std::move(email);
    a.colorName = "blue";
    return a;
}

// The sizes are asserted first because the loop uses one counter for both lists and would run past
// the end of a shorter palette.
TEST(AccountRules, ColoursAreTheOnesNewAccountsGetInTheSameOrder) {
    ASSERT_EQ(accountColorNames.size(), state::AccountList::accountColorPalette.size());
    for (std::size_t i = 0; i < accountColorNames.size(); ++i)
        EXPECT_EQ(accountColorNames[i], state::AccountList::accountColorPalette[i]);
    EXPECT_EQ(colorDisplayName("indigo"), "Indigo");
}

// The pick is followed by id and not by position: when {a, b} becomes {b, a}, a picked a stays
// picked although it is now second. A pick that is not listed gives the first account, and an
// empty list gives none.
TEST(AccountRules, SelectionStaysOnItsAccountElseFallsToTheFirst) {
    const auto a = account("a@example.com");
    const auto b = account("b@example.com");
    const auto gone = UUID::random();
    struct Case {
        const char* name;
        std::vector<model::MailAccount> accounts;
        std::optional<UUID> selected;
        std::optional<UUID> expected;
    } cases[] = {
        {"no accounts clears", {}, a.id, std::nullopt},
        {"none picked takes the first", {a, b}, std::nullopt, a.id},
        {"a listed pick stays", {a, b}, b.id, b.id},
        {"a pick that moved stays", {b, a}, a.id, a.id},
        {"a removed pick takes the first", {b}, a.id, b.id},
        {"an unknown id takes the first", {a, b}, gone, a.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptAccountSelection(c.accounts, c.selected), c.expected);
    }
}

// The destination is counted before the row is taken out: the target, plus one for a drop on the
// lower half. Row 0 below row 2 of three thus gives 3, one past the last row. A destination equal
// to the source or to the source plus one changes nothing, so row 1 dropped below row 0 (0 + 1 =
// 1) gives no move. A source at or beyond the count, such as 5 of 3, gives none either.
TEST(AccountRules, ADropBecomesTheListMoveTheStateTakes) {
    struct Case {
        const char* name;
        std::size_t source, target;
        bool after;
        std::size_t count;
        std::optional<AccountMove> expected;
    } cases[] = {
        {"last row onto the top half of the first", 2, 0, false, 3, AccountMove{{2}, 0}},
        {"first row below the last", 0, 2, true, 3, AccountMove{{0}, 3}},
        {"first row onto the top half of the last", 0, 2, false, 3, AccountMove{{0}, 2}},
        {"second row below the first stays", 1, 0, true, 3, std::nullopt},
        {"onto its own upper half stays", 1, 1, false, 3, std::nullopt},
        {"onto its own lower half stays", 1, 1, true, 3, std::nullopt},
        {"first row above the second stays", 0, 1, false, 3, std::nullopt},
        {"a row from another list", 5, 0, false, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accountDropMove(c.source, c.target, c.after, c.count), c.expected);
    }
}

// Reading and limiting are separate steps: "100" and "-3" are read as they stand, and only
// clampedComposeFontSize() turns them into 72 and 8. Spaces around the number are ignored and a
// comma counts as the decimal point. Text that is not a finite decimal number gives none, which
// covers "1e999" as well as "0x10".
TEST(AccountRules, FontSizeTextIsReadClampedAndStoredAsNoneAtTheSystemSize) {
    struct Parse {
        const char* text;
        std::optional<double> expected;
    } parses[] = {
        {"14", 14.0}, {" 12.5 ", 12.5}, {"12,5", 12.5}, {"100", 100.0}, {"-3", -3.0},
        {"", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e999", std::nullopt}, {"0x10", std::nullopt}, {"1.2.3", std::nullopt}, {".", std::nullopt},
    };
    for (const auto& p : parses) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(parseComposeFontSize(p.text), p.expected);
    }
    // Both limits, 8 and 72, belong to the range, and a fraction inside it is kept.
    struct Clamp {
        double size, expected;
    } clamps[] = {{100, 72}, {4, 8}, {-3, 8}, {8, 8}, {72, 72}, {13.5, 13.5}};
    for (const auto& c : clamps) EXPECT_EQ(clampedComposeFontSize(c.size), c.expected) << c.size;

    // A whole size is written without decimals. 13.04 comes out as "13", so the text does not
    // always read back to the exact size.
    EXPECT_EQ(composeFontSizeText(13), "13");
    EXPECT_EQ(composeFontSizeText(13.5), "13.5");
    EXPECT_EQ(composeFontSizeText(13.04), "13");

    struct Store {
        const char* name;
        std::string family;
        double size;
        StoredComposeFont expected;
    } stores[] = {
        {"system font at system size", "", 13, {std::nullopt, std::nullopt}},
        {"a family at system size", "Georgia", 13, {"Georgia", std::nullopt}},
        {"system font at another size", "", 16, {std::nullopt, 16.0}},
        {"both chosen", "Verdana", 9.5, {"Verdana", 9.5}},
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(s.name);
        // The last argument is the system size. Family and size are dropped independently: an
        // empty family is stored as none, and so is a size of 13, whatever the other one holds.
        EXPECT_EQ(storedComposeFont(s.family, s.size, 13), s.expected);
    }
}

TEST(AccountRules, IncomingChangesFollowExceptANameBeingTyped) {
    auto previous = account("ann@example.com");
    previous.customName = "Work";
    previous.localSendingName = "Ann";
    // Copying the finished previous account limits the differences to the fields set below, so
    // each expected change can be traced to one of them.
    auto current = previous;
    current.customName = "Office";
    current.colorName = "teal";
    current.includeInUnifiedInbox = false;
    current.localSendingName = "Ann B";
    current.localSignatureHTML = "<b>sig</b>";

    struct Case {
        const char* name;
        std::string shownName;
        std::string expectedName;
    } cases[] = {
        {"untouched field follows", "Work", "Office"},
        {"edited field keeps the typing", "Wor", "Wor"},
        {"spaces typed around are kept while typing", " Work ", " Work "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = loadedFieldCopies(previous);
        shown.customName = c.shownName;
        shown.localSendingName = "Ann  ";  // typed spaces go once the stored value changes
        // The account name is compared exactly with the previous stored one: "Work" matches and
        // becomes "Office", while " Work " differs by its spaces and stays. The sending name is
        // judged differently: "Ann  " gives way to the new "Ann B".
        const auto followed = followStoredAccount(shown, previous, current);
        EXPECT_EQ(followed.customName, c.expectedName);
        EXPECT_EQ(followed.colorName, "teal");
        EXPECT_FALSE(followed.includeInUnifiedInbox);
        EXPECT_EQ(followed.localSendingName, "Ann B");
        EXPECT_EQ(followed.localSignatureHTML, "<b>sig</b>");
    }
    // Spaces typed at the end of what was just stored stay in the field.
    auto typing = loadedFieldCopies(previous);
    // Without the trailing space this equals the new stored name. Replacing the field would take
    // away the space while the next word is being typed; the signature's line break is kept for
    // the same reason.
    typing.localSendingName = "Ann B ";
    typing.localSignatureHTML = "<b>sig</b>\n";
    const auto kept = followStoredAccount(typing, previous, current);
    EXPECT_EQ(kept.localSendingName, "Ann B ");
    EXPECT_EQ(kept.localSignatureHTML, "<b>sig</b>\n");
    // A stored name going away empties an untouched field.
    auto cleared = current;
    cleared.customName.reset();
    // Here current plays the part of the previous account. The field still holds "Office" as
    // stored, so it follows, and a name that is none becomes an empty field.
    EXPECT_EQ(followStoredAccount(loadedFieldCopies(current), current, cleared).customName, "");
}

// One account is filled step by step, so the order matters: the profile name is still set when the
// Gmail name takes precedence over it. The first flag marks the placeholder, the second a text
// taken from the profile name. A profile name of spaces counts as missing.
TEST(AccountRules, GmailNameFallsBackToTheProfileNameThenAPlaceholder) {
    auto a = account("ann@example.com");
    EXPECT_EQ(gmailNameDisplay(a), (GmailNameDisplay{"No name available from Gmail", true, false}));
    a.displayName = "  ";
    EXPECT_TRUE(gmailNameDisplay(a).isPlaceholder);
    a.displayName = "Ann Profile";
    EXPECT_EQ(gmailNameDisplay(a), (GmailNameDisplay{"Ann Profile", false, true}));
    a.gmailDisplayName = " Ann Gmail ";  // shown as stored
    EXPECT_EQ(gmailNameDisplay(a), (GmailNameDisplay{" Ann Gmail ", false, false}));
    EXPECT_TRUE(hasGmailDisplayName(a));
    // A signature of nothing but white space counts as none.
    a.gmailSignatureHTML = " \n";
    EXPECT_FALSE(hasGmailSignature(a));

    // The typed name replaces the stored one for the preview. When it is blank, the short name
    // comes from the address part before the at sign, even though a Gmail name is set; " Home " is
    // trimmed.
    const auto preview = badgePreview(a, "   ", "red");
    EXPECT_FALSE(preview.customName.has_value());
    EXPECT_EQ(preview.shortName(), "ann");
    EXPECT_EQ(badgePreview(a, " Home ", "red").shortName(), "Home");
}

}  // namespace
}  // namespace nalvo::settings
