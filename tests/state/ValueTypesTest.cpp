/*
 * Pins the behaviour of small value types by calling their functions on values built in memory,
 * without a database. Text forms must parse back exactly, equality must follow the rule chosen for
 * each type, and panel items must give stable identifiers. The label tests share a fixture with
 * two accounts and their labels, pass messages to a grouping function and look the results up by
 * ChangeKey. The JSON tests send lists through encoder and decoder, then feed hand-written texts
 * to the decoder to fix what it refuses, skips or fills in.
 */
#include "state/ChangeKey.h"
#include "state/CommandPanelItem.h"
#include "state/FinishedPendingSend.h"
#include "state/InboxCategory.h"
#include "state/LabelPickerRequest.h"
#include "state/MailProfile.h"
#include "state/MailTemplate.h"
#include "state/MessageListFilter.h"
#include "state/MoveToMailbox.h"
#include "state/UndoableChange.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {
namespace {

TEST(ValueTypes, RawTextsParseExactlyAndCasesListInDeclarationOrder) {
    // Vectors compare by position, so these checks fix the order and the number of cases as well
    // as the texts. A new case in one of the lists fails here until its text is added.
    std::vector<std::string> categories, filters, targets;
    for (auto c : allInboxCategories) categories.emplace_back(rawText(c));
    for (auto f : allMessageListFilters) filters.emplace_back(rawText(f));
    for (auto t : allMoveToMailboxes) targets.emplace_back(rawText(t));
    EXPECT_EQ(categories, (std::vector<std::string>{"primary", "social", "promotions", "updates", "forums"}));
    EXPECT_EQ(filters, (std::vector<std::string>{"unread", "starred", "attachments"}));
    EXPECT_EQ(targets, (std::vector<std::string>{"inbox", "archive", "starred", "sent", "spam", "trash"}));

    // Going from case to text and back must return the same case, which also rules out two cases
    // of one type sharing a text.
    for (auto c : allInboxCategories) EXPECT_EQ(inboxCategoryFromRawText(rawText(c)), c);
    for (auto f : allMessageListFilters) EXPECT_EQ(messageListFilterFromRawText(rawText(f)), f);
    for (auto t : allMoveToMailboxes) EXPECT_EQ(moveToMailboxFromRawText(rawText(t)), t);

    // Near misses of accepted texts: other capitals, the Gmail label form, a blank on either side
    // and the empty text. All three parsers must refuse them, so none of them may trim or ignore
    // case.
    const char* rejected[] = {"Promotions", "CATEGORY_PROMOTIONS", " promotions", "promotions ", "", "Starred", "INBOX"};
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(inboxCategoryFromRawText(text), std::nullopt);
        EXPECT_EQ(messageListFilterFromRawText(text), std::nullopt);
        EXPECT_EQ(moveToMailboxFromRawText(text), std::nullopt);
    }
    // The primary category has no Gmail label, so callers must be ready for an absent value.
    EXPECT_EQ(gmailLabel(InboxCategory::primary), std::nullopt);
    EXPECT_EQ(gmailLabel(InboxCategory::forums), "CATEGORY_FORUMS");
    EXPECT_EQ(title(MessageListFilter::attachments), "Has Attachments");
    EXPECT_EQ(symbol(MoveToMailbox::spam), "exclamationmark.octagon");
}

TEST(ValueTypes, EqualityFollowsEachTypesRule) {
    UUID message = UUID::random();
    // The message alone does not decide equality: two requests for the same message with different
    // kinds are different requests.
    EXPECT_NE((LabelPickerRequest{LabelPickerRequest::Kind::moveToLabel, message}),
              (LabelPickerRequest{LabelPickerRequest::Kind::editLabels, message}));
    EXPECT_EQ((LabelPickerRequest{LabelPickerRequest::Kind::moveToLabel, message}),
              (LabelPickerRequest{LabelPickerRequest::Kind::moveToLabel, message}));

    UUID draft = UUID::random();
    // Both results name the same draft and carry the same texts; they differ in the first UUID and
    // in the flag. They must compare unequal, or a success after a failure would look like no
    // change.
    FinishedPendingSend failed{UUID::random(), draft, false, "r1", "m1"};
    FinishedPendingSend sentAfterRetry{UUID::random(), draft, true, "r1", "m1"};
    EXPECT_NE(failed, sentAfterRetry);

    using Labels = UndoableChange::Labels;
    // Label lists inside a change compare in order, so A,B differs from B,A. ChangeKey below does
    // the opposite and ignores order.
    EXPECT_NE(UndoableChange::Kind(Labels{{"A", "B"}, {}}), UndoableChange::Kind(Labels{{"B", "A"}, {}}));
    EXPECT_EQ(UndoableChange::Kind(UndoableChange::Trash{}), UndoableChange::Kind(UndoableChange::Trash{}));
    // Both sides are empty here, yet a trash change and a label change without labels remain
    // different kinds.
    EXPECT_NE(UndoableChange::Kind(UndoableChange::Trash{}), UndoableChange::Kind(Labels{}));

    // The change as a whole compares by id alone, unlike its kind. A copy with another title and
    // kind still equals the first one, and identical content under a new id does not.
    UndoableChange change{UUID::random(), Labels{{}, {"INBOX"}}, "Archived", {}};
    UndoableChange sameID = change;
    sameID.title = "Reported as spam";
    sameID.kind = UndoableChange::Trash{};
    EXPECT_EQ(change, sameID);
    UndoableChange sameContent = change;
    sameContent.id = UUID::random();
    EXPECT_NE(change, sameContent);
}

TEST(ValueTypes, CommandPanelItemIdentifiers) {
    model::MailMessage message;
    // Parsed from lower case on purpose: the identifier expected below shows the UUID in upper
    // case.
    message.id = *UUID::parse("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    EXPECT_EQ((CommandPanelItem{PaletteCommand{.id = "sync", .title = "Sync"}}).id(), "command|sync");
    // The search text is left out of the identifier, so the item keeps its identity whatever the
    // text is.
    EXPECT_EQ((CommandPanelItem{CommandPanelItem::SearchMail{"a"}}).id(),
              (CommandPanelItem{CommandPanelItem::SearchMail{"b"}}).id());
    EXPECT_EQ((CommandPanelItem{CommandPanelItem::SearchMail{"a"}}).id(), "searchMail");
    EXPECT_EQ((CommandPanelItem{message}).id(), "mail|0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
}

// ChangeKey grouping ------------------------------------------------------------

class LabelChanges : public ::testing::Test {
protected:
    // The one text fills two members, while the label's own UUID is random. Tests therefore refer
    // to labels by that text.
    static model::MailLabel label(const UUID& account, std::string id, std::string type = "user") {
        return model::MailLabel{UUID::random(), account, id, id, std::move(type), {}, {}, {}, {}};
    }
    model::MailMessage message(const UUID& account, std::string gmailID, std::vector<std::string> labels) {
        model::MailMessage m;
        m.id = UUID::random();
        m.accountId = account;
        m.gmailMessageId = std::move(gmailID);
        m.labelIds = std::move(labels);
        return m;
    }

    // Both ids must stay declared above labelsByAccount: members are initialised in declaration
    // order, and its initialiser reads them.
    UUID accountA = UUID::random();
    UUID accountB = UUID::random();
    // CATEGORY_SOCIAL is left with the default type "user", while INBOX is given the type
    // "system". The tests can thus show that a category is protected by its id even when its type
    // would allow a change.
    std::map<UUID, std::vector<model::MailLabel>> labelsByAccount = {
        {accountA,
         {label(accountA, "A"), label(accountA, "B"), label(accountA, "CATEGORY_SOCIAL"),
          label(accountA, "INBOX", "system")}},
        {accountB, {label(accountB, "C")}},
    };
};

TEST(ChangeKeyTest, SetsCompareAndHashWithoutRegardToInsertionOrder) {
    UUID account = UUID::random();
    ChangeKey first{account, {}, {}};
    first.add.insert("A");
    first.add.insert("B");
    ChangeKey second{account, {}, {}};
    second.add.insert("B");
    second.add.insert("A");
    EXPECT_EQ(first, second);
    // Equal keys must hash alike, or a lookup in a hash container could miss a group whose labels
    // were inserted in another order.
    EXPECT_EQ(std::hash<ChangeKey>{}(first), std::hash<ChangeKey>{}(second));
    // The same two labels on the remove side, or under another account, make a different key.
    EXPECT_NE(first, (ChangeKey{account, {}, {"A", "B"}}));
    EXPECT_NE(first, (ChangeKey{UUID::random(), {"A", "B"}, {}}));
}

TEST_F(LabelChanges, WantedUserLabelsBecomeOneGroupPerAccountAndChange) {
    auto m1 = message(accountA, "m1", {"A", "INBOX", "CATEGORY_SOCIAL"});
    auto m2 = message(accountA, "m2", {"A", "INBOX"});
    auto already = message(accountA, "m3", {"B", "INBOX"});
    auto other = message(accountB, "m4", {});

    // "C" is no user label of account A, "INBOX" none of either: both ignored there.
    auto groups = groupLabelChanges({"B", "C", "INBOX"}, {m1, m2, already, other}, labelsByAccount);

    // m1 and m2 both lose A and gain B, so they share a group. m3 already has B and needs nothing,
    // so it is in no group. m4 gains C. Four messages thus give two groups.
    ASSERT_EQ(groups.size(), 2u);
    auto inA = groups.find(ChangeKey{accountA, {"B"}, {"A"}});
    ASSERT_NE(inA, groups.end());
    ASSERT_EQ(inA->second.size(), 2u);
    // Messages inside a group keep the order in which they were passed in.
    EXPECT_EQ(inA->second[0].gmailMessageId, "m1");
    EXPECT_EQ(inA->second[1].gmailMessageId, "m2");
    auto inB = groups.find(ChangeKey{accountB, {"C"}, {}});
    ASSERT_NE(inB, groups.end());
    EXPECT_EQ(inB->second.size(), 1u);
}

TEST_F(LabelChanges, SystemLabelsAndCategoriesAreNeverRemoved) {
    auto m = message(accountA, "m1", {"A", "INBOX", "CATEGORY_SOCIAL"});
    // An empty wanted set asks for the removal of the user labels. Of A, INBOX and CATEGORY_SOCIAL
    // only A goes: INBOX is a system label, and the category stays despite its user type.
    auto groups = groupLabelChanges({}, {m}, labelsByAccount);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.begin()->first, (ChangeKey{accountA, {}, {"A"}}));
    // The message already has the one wanted label, so nothing is left to do and no group appears.
    EXPECT_TRUE(groupLabelChanges({"A"}, {m}, labelsByAccount).empty());
}

TEST_F(LabelChanges, ExplicitEditsLeaveUntouchedLabelsAlone) {
    // "A" sits on one message of two and is not part of the edit: it stays where it is.
    auto withA = message(accountA, "m1", {"A", "INBOX"});
    auto withoutA = message(accountA, "m2", {"B"});
    auto other = message(accountB, "m3", {"C"});
    // The first set is added and the second removed, as far as it changes something. m1 gains B;
    // it has no C, and INBOX is a system label that stays. m2 already has B and drops out. m3
    // loses C, and B is unknown in its account.
    auto groups = groupLabelEdits({"B"}, {"C", "INBOX"}, {withA, withoutA, other}, labelsByAccount);
    ASSERT_EQ(groups.size(), 2u);
    auto added = groups.find(ChangeKey{accountA, {"B"}, {}});
    ASSERT_NE(added, groups.end());
    ASSERT_EQ(added->second.size(), 1u);
    EXPECT_EQ(added->second[0].gmailMessageId, "m1");
    EXPECT_NE(groups.find(ChangeKey{accountB, {}, {"C"}}), groups.end());
    // An empty edit does nothing, whereas an empty wanted set passed to groupLabelChanges strips
    // user labels.
    EXPECT_TRUE(groupLabelEdits({}, {}, {withA, withoutA}, labelsByAccount).empty());
}

// The JSON texts of the template and profile preferences ------------------------

TEST(StoredLists, TemplatesRoundTripAndRejectMalformedTexts) {
    // The pair covers both states of the account address, and empty texts in different members,
    // which must come back as empty and not as absent.
    MailTemplate everyAccount{UUID::random(), "Thanks", "ty", "", "<p>Thanks</p>", std::nullopt};
    MailTemplate oneAccount{UUID::random(), "", "", "Hi", "", "me@example.com"};
    std::string text = MailTemplate::encodeTemplates({everyAccount, oneAccount});
    auto json = nlohmann::json::parse(text);
    // An absent address is left out of the JSON instead of being written as null.
    EXPECT_FALSE(json[0].contains("accountEmail"));
    EXPECT_EQ(json[0]["id"], everyAccount.id.text());
    EXPECT_EQ(MailTemplate::decodeTemplates(text), (std::vector<MailTemplate>{everyAccount, oneAccount}));
    EXPECT_EQ(MailTemplate::encodeTemplates({}), "[]");

    const std::string id = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";  // lower case is accepted
    auto lenient = MailTemplate::decodeTemplates(R"([{"id":")" + id +
                                                 R"(","name":"n","shortcut":"s","subject":"","bodyHTML":"",)"
                                                 R"("accountEmail":null,"extra":1}])");
    // When reading, null counts the same as a missing address, and the unknown member "extra" is
    // ignored.
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->at(0).accountEmail, std::nullopt);

    // One damaged template makes the whole result absent, not an empty list. The profile decoder
    // tested below skips damaged elements instead.
    const std::string bad[] = {
        "not json",
        "{}",
        R"([{"id":")" + id + R"(","name":"n","shortcut":"s","subject":""}])",                   // bodyHTML missing
        R"([{"id":"nope","name":"n","shortcut":"s","subject":"","bodyHTML":""}])",             // id no UUID
        R"([{"id":")" + id + R"(","name":1,"shortcut":"s","subject":"","bodyHTML":""}])",     // wrong type
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MailTemplate::decodeTemplates(text), std::nullopt);
    }
}

TEST(StoredLists, ProfilesRoundTripWithDefaultsForOptionalMembers) {
    MailProfile work{UUID::random(), "Work", {"a@example.com"}, "briefcase", "red",
                     MailProfile::WorkingHours{true, {2, 3}, 480, 60}};
    // The symbol and colour here are the defaults the decoder fills in, which the minimal text
    // further down relies on.
    MailProfile plain{UUID::random(), "Home", {}, "person.fill", "blue", std::nullopt};
    std::string text = MailProfile::encodeToJSONString({work, plain});
    EXPECT_FALSE(nlohmann::json::parse(text)[1].contains("workingHours"));
    EXPECT_EQ(MailProfile::decodeList(text), (std::vector<MailProfile>{work, plain}));

    auto minimal = MailProfile::decodeList(R"([{"id":")" + plain.id.text() + R"(","name":"Home","accountEmails":[]}])");
    ASSERT_TRUE(minimal);
    // Symbol, colour and working hours are missing from the text, so equality with plain proves
    // the defaults "person.fill" and "blue" and absent hours.
    EXPECT_EQ(minimal->at(0), plain);
    // Element by element: a damaged profile is skipped, the others stay.
    std::size_t skipped = 0;
    EXPECT_EQ(MailProfile::decodeList(R"([{"id":")" + plain.id.text() + R"(","name":"Home"},)" +
                                          nlohmann::json(work.toJSON()).dump() + "]",
                                      &skipped),
              (std::vector<MailProfile>{work}));
    EXPECT_EQ(skipped, 1u);
    // Three kinds of damage: working hours with members missing, an element that is no object, and
    // an id that is no UUID. Incomplete hours cost the whole profile, although leaving them out
    // altogether is allowed.
    EXPECT_EQ(MailProfile::decodeList(R"([{"id":")" + plain.id.text() +
                                          R"(","name":"x","accountEmails":[],"workingHours":{"isEnabled":true}},)" +
                                          R"(7,{"id":"not a uuid","name":"x","accountEmails":[]}])",
                                      &skipped),
              std::vector<MailProfile>{});
    // The counter still held 1 from the call before, so 3 shows that it is set anew and not added
    // to, which would give 4.
    EXPECT_EQ(skipped, 3u);
    // Text that is no JSON, or whose top level is no array, gives no list at all. That differs
    // from the empty list returned when all elements were damaged.
    EXPECT_EQ(MailProfile::decodeList("{oops"), std::nullopt);
    EXPECT_EQ(MailProfile::decodeList(R"({"id":1})"), std::nullopt);
}

}  // namespace
}  // namespace nalvo::state
