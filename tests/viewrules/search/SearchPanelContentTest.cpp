/*
 * Checks how one set of SearchPanelInputs turns into the ordered rows, the field texts and the
 * hint of the search panel, in search mode and in command mode. The small builders make messages,
 * threads, commands and suggestions; searchPanelContent() derives the content, and shown()
 * flattens its lines so that one comparison covers kind, index and title. Row indexes run on
 * across the different kinds of row while a header takes none, so the cases pin where the
 * numbering continues. messagePanelLine() is also called directly, with an id and an index chosen
 * by the caller.
 */
#include "viewrules/search/SearchPanelContent.h"

#include <gtest/gtest.h>

#include <tuple>

namespace nalvo::ui {
namespace {

using Kind = SearchPanelLine::Kind;
using state::CommandPanelItem;
using state::SearchPanelMode;
using state::SearchSuggestion;

// (kind, index or -1 for none, title): what a reader of the panel sees in order.
using Shown = std::tuple<Kind, std::int64_t, std::string>;

// A missing index becomes -1, which no indexed row here uses. A header that gained an index, or a
// row that lost its own, therefore fails the comparison.
std::vector<Shown> shown(const SearchPanelContent& content) {
    std::vector<Shown> lines;
    for (const auto& line : content.lines) lines.emplace_back(line.kind, line.index.value_or(-1), line.title);
    return lines;
}

// The message id is built from the thread id ("t1" gives "m-t1"), so different thread ids keep
// both apart. internalDate stays unset and the header date is fixed at 1000 ms, which makes the
// fallback to the header date visible as "1000".
model::MailMessage message(std::string sender, std::string subject, std::string thread) {
    model::MailMessage m;
    m.id = UUID::random();
    m.accountId = UUID();
    m.gmailMessageId = "m-" + thread;
    m.gmailThreadId = thread;
    m.senderName = std::move(sender);
    m.senderEmail = "someone@example.com";
    m.subject = std::move(subject);
    m.date = Instant::fromUnixMilliseconds(1'000);
    return m;
}

// The account and thread ids are copied before the message is moved, as its strings may be empty
// afterwards. conversationKey() reads the two copies, so they must be set before the id.
model::MailThread thread(model::MailMessage first) {
    model::MailThread t;
    t.accountId = first.accountId;
    t.gmailThreadId = first.gmailThreadId;
    t.id = model::MailThread::conversationKey(t.accountId, t.gmailThreadId);
    t.messages = {std::move(first)};
    return t;
}

// Shortcut and detail stay at their defaults; a test that looks at the trailing or detail text of
// a command row sets them on the result.
state::PaletteCommand command(std::string id, std::string title) {
    state::PaletteCommand c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.icon = "star";
    return c;
}

// The title fills two fields and is copied both times. Moving it into the first would leave the
// last one empty, since braces are evaluated from left to right.
SearchSuggestion suggestion(SearchSuggestion::Kind kind, std::string title) {
    return SearchSuggestion{kind, title, std::nullopt, title};
}

// With n suggestions, these take the indexes 0 to n-1. A recent search among them adds the clear
// row at n, and mail goes on after that. In the third case the suggestions are 0 and 1, the clear
// row is 2, the header has none, and mail gets 3 and 4. With one person and no recent search, mail
// starts at 1.
TEST(SearchPanelContent, SearchModeRowsForEachKindOfQuery) {
    const auto recent = suggestion(SearchSuggestion::Kind::recent, "invoice march");
    const auto person = suggestion(SearchSuggestion::Kind::person, "Ann Smith");
    const std::vector<model::MailThread> mail = {thread(message("Bob", "Invoice 12", "t1")),
                                                 thread(message("Cy", "Invoice 13", "t2"))};
    struct Case {
        const char* name;
        std::string query;
        std::vector<SearchSuggestion> suggestions;
        std::vector<model::MailThread> mail;
        std::vector<Shown> lines;
        // True when other rows stand above the Messages header, false when the header is the first
        // line.
        bool headerFollowsRows;
        // The hint needs a query with more than white space: "  \t" gives none, like the empty
        // query.
        bool hint;
    };
    const Case cases[] = {
        {"empty query, nothing to suggest: the field row alone", "", {}, {}, {}, false, false},
        {"blank query with recent searches: them and the clear row, no hint",
         "  \t",
         {recent},
         {},
         {{Kind::suggestion, 0, "invoice march"}, {Kind::clearRecent, 1, "Clear Recent Searches"}},
         false,
         false},
        {"a query with a recent search: suggestions, clear row, header, mail after it",
         "inv",
         {person, recent},
         mail,
         {{Kind::suggestion, 0, "Ann Smith"},
          {Kind::suggestion, 1, "invoice march"},
          {Kind::clearRecent, 2, "Clear Recent Searches"},
          {Kind::messagesHeader, -1, "Messages"},
          {Kind::message, 3, "Bob"},
          {Kind::message, 4, "Cy"}},
         true,
         true},
        {"no recent search: no clear row, mail at n",
         "ann",
         {person},
         {mail[0]},
         {{Kind::suggestion, 0, "Ann Smith"}, {Kind::messagesHeader, -1, "Messages"}, {Kind::message, 1, "Bob"}},
         true,
         true},
        {"suggestions off: mail starts at 0 under a header at the top",
         "inv",
         {},
         mail,
         {{Kind::messagesHeader, -1, "Messages"}, {Kind::message, 0, "Bob"}, {Kind::message, 1, "Cy"}},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchPanelInputs inputs;
        inputs.mode = SearchPanelMode::search;
        inputs.searchQuery = c.query;
        inputs.suggestions = c.suggestions;
        inputs.mailThreads = c.mail;
        const auto content = searchPanelContent(inputs);
        EXPECT_EQ(shown(content), c.lines);
        EXPECT_FALSE(content.listScrolls);
        EXPECT_EQ(content.placeholder, "Search mail\u2026");
        EXPECT_EQ(content.modeSymbol, "magnifyingglass");
        // The field gives back the query untrimmed, even where it counts as blank for the hint.
        EXPECT_EQ(content.fieldText, c.query);
        // Cases without mail have no header, so this loop checks nothing for them; a header
        // missing by mistake is already caught by the comparison of the lines.
        for (const auto& line : content.lines) {
            if (line.kind != Kind::messagesHeader) continue;
            EXPECT_EQ(line.headerFollowsRows, c.headerFollowsRows);
        }
        EXPECT_EQ(content.hint, c.hint ? std::optional<std::string>("Enter shows all results in the list. Esc cancels.")
                                       : std::nullopt);
    }
}

// Each item gives one row whose index is its position in commandItems, and no header is put before
// the message.
TEST(SearchPanelContent, CommandModeRowsFollowTheItemsInOrder) {
    auto reply = command("reply", "Reply");
    reply.shortcut = "Ctrl+R";
    auto label = command("go.label.x", "Go to Work/Projects");
    label.detail = "ada";
    // An empty sender name and an empty subject force both text fallbacks in the last row.
    const auto found = message("", "", "t9");

    SearchPanelInputs inputs;
    inputs.mode = SearchPanelMode::commands;
    // The spaces must come back in fieldText, while the title of the search row shows the bare
    // "re".
    inputs.commandQuery = " re ";
    // A different text in the other mode's query reveals a panel that fills its field from the
    // wrong one.
    inputs.searchQuery = "kept for search mode";
    inputs.commandItems = {CommandPanelItem{reply}, CommandPanelItem{label}, CommandPanelItem{CommandPanelItem::SearchMail{"re"}},
                           CommandPanelItem{found}};
    // Raw milliseconds keep the trailing text free of locale, time zone and current time, and show
    // which of a message's dates was passed in. The second argument is ignored.
    inputs.listDate = [](Instant date, Instant) { return std::to_string(date.unixMilliseconds()); };
    const auto content = searchPanelContent(inputs);
    EXPECT_EQ(shown(content), (std::vector<Shown>{{Kind::command, 0, "Reply"},
                                                  {Kind::command, 1, "Go to Work/Projects"},
                                                  {Kind::searchMail, 2, "Search mail for \u201Cre\u201D"},
                                                  {Kind::message, 3, "someone@example.com"}}));
    EXPECT_EQ(content.lines[0].trailing, "Ctrl+R");
    EXPECT_EQ(content.lines[1].detail, "ada");
    // A message without a name shows its address; without a subject "(No subject)";
    // without an internal date its header date.
    EXPECT_EQ(content.lines[3].detail, "(No subject)");
    EXPECT_EQ(content.lines[3].trailing, "1000");
    // Row identities stay put while the query is typed.
    EXPECT_EQ(content.lines[2].id, "searchMail");
    // The identity is made from the command's id and not from its position, so it holds when other
    // rows come or go above it.
    EXPECT_EQ(content.lines[0].id, "command|reply");
    EXPECT_TRUE(content.listScrolls);
    EXPECT_EQ(content.fieldText, " re ");
    EXPECT_EQ(content.placeholder, "Type a command or search mail\u2026");
    EXPECT_EQ(content.modeSymbol, "command");

    // No rows left: no list, the hint still shows (with the desktop's keys).
    inputs.commandItems.clear();
    const auto empty = searchPanelContent(inputs);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.hint, "Enter runs the highlighted row. Ctrl+F searches mail. Esc closes.");
}

// The two dates differ on purpose: message() sets the header date to 1000 and this test the
// internal date to 5000, so the trailing text tells which one was used. The index 7 must come
// through unchanged.
TEST(SearchPanelContent, MessageRowsPreferTheInternalDateAndTheName) {
    auto m = message("Dana", "Plans", "t3");
    m.internalDate = Instant::fromUnixMilliseconds(5'000);
    SearchPanelInputs inputs;
    inputs.listDate = [](Instant date, Instant) { return std::to_string(date.unixMilliseconds()); };
    const auto line = messagePanelLine(m, "thread|x", 7, inputs);
    EXPECT_EQ(line.title, "Dana");
    EXPECT_EQ(line.detail, "Plans");
    EXPECT_EQ(line.trailing, "5000");
    EXPECT_EQ(line.index, 7);
}

}  // namespace
}  // namespace nalvo::ui
