/*
 * Checks how a plain text body is split into the reply and the quoted trailer below it. A split is
 * expected only when the quoted part runs to the end of the text and something other than blank
 * lines stands above it; otherwise the result is std::nullopt. An attribution line directly above
 * the quotes moves into the trailer with them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "viewrules/reading/QuotedReply.h"

using namespace nalvo::reading;

namespace {

TEST(QuotedReplyTest, Table) {
    struct Case {
        std::string text;
        std::optional<QuotedReplySplit> split;
    };
    // The two lines sit on either side of the length limit: 3 + 296 + 1 = 300 characters still
    // count as an attribution, 301 do not and stay with the body.
    const std::string attribution300 = "On " + std::string(296, 'x') + ":";
    const std::string attribution301 = "On " + std::string(297, 'x') + ":";
    const Case cases[] = {
        {"Thanks!\n\nOn Mon, 1 Jul 2025, Ann wrote:\n> Hi\n> there\n",
         QuotedReplySplit{"Thanks!", "On Mon, 1 Jul 2025, Ann wrote:\n> Hi\n> there"}},
        {"Thanks!\nOn Mon, 1 Jul 2025 at 09:15, Ann Smith\n<ann@example.com> wrote:\n> Hi\n",
         QuotedReplySplit{"Thanks!", "On Mon, 1 Jul 2025 at 09:15, Ann Smith\n<ann@example.com> wrote:\n> Hi"}},
        {"Sure.\nAnn wrote:\n> Hi", QuotedReplySplit{"Sure.", "Ann wrote:\n> Hi"}},
        {"Thanks\nBest regards\n> quoted", QuotedReplySplit{"Thanks\nBest regards", "> quoted"}},
        {"Body\n" + attribution301 + "\n> q", QuotedReplySplit{"Body\n" + attribution301, "> q"}},
        {"Body\n" + attribution300 + "\n> q", QuotedReplySplit{"Body", attribution300 + "\n> q"}},
        {"Body\n-----Original Message-----\nFrom: Ann", std::nullopt},
        {"Body\n\n  -----Original Message-----  \n", QuotedReplySplit{"Body", "  -----Original Message-----  "}},
        {"> only\n>\n> quotes\n", std::nullopt},
        {"no quotes\nat all", std::nullopt},
        {" \n\t\n", std::nullopt},
        {"", std::nullopt},
        {"Ann wrote:\n> Hi", std::nullopt},
        {"Top\n> quoted\nbottom text", std::nullopt},
        // Blank lines between quotes and after them are folded too.
        {"Reply\n> a\n\n> b\n\n  \n", QuotedReplySplit{"Reply", "> a\n\n> b"}},
        // Indented quote markers count; other characters before ">" do not.
        {"Reply\n \t> a", QuotedReplySplit{"Reply", " \t> a"}},
        {"Reply\nx> a", std::nullopt},
    };
    // The text is the only thing that identifies a row, so it is traced for failures.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitQuotedReplyTrailer(c.text), c.split);
    }
}

TEST(QuotedReplyTest, CarriageReturnLineEnds) {
    // With CR LF line ends an "empty" line still holds a CR, so it is a boundary line,
    // and an attribution ends with a CR rather than ":".
    EXPECT_EQ(splitQuotedReplyTrailer("Thanks\r\n\r\n> Hi\r\n"), (QuotedReplySplit{"Thanks", "> Hi\r"}));
    // The visible part loses its final CR but keeps the one inside it, and the trailer loses only
    // the last LF.
    EXPECT_EQ(splitQuotedReplyTrailer("Thanks\r\nOn Mon, Ann wrote:\r\n> Hi\r\n"),
              (QuotedReplySplit{"Thanks\r\nOn Mon, Ann wrote:", "> Hi\r"}));
    // The separator is still recognised with a CR behind it, unlike the attribution line.
    EXPECT_EQ(splitQuotedReplyTrailer("Thanks\r\n-----Original Message-----\r\n"),
              (QuotedReplySplit{"Thanks", "-----Original Message-----\r"}));
}

TEST(QuotedReplyTest, Separators) {
    // Case, leading blanks and spaces inside the dashes do not matter, but four dashes on each
    // side are too few.
    EXPECT_TRUE(isOriginalMessageSeparator("-----Original Message-----"));
    EXPECT_TRUE(isOriginalMessageSeparator(" \t----- ORIGINAL MESSAGE -----"));
    EXPECT_FALSE(isOriginalMessageSeparator("----Original Message----"));
    EXPECT_FALSE(isOriginalMessageSeparator("-----Forwarded message-----"));
}

}  // namespace
