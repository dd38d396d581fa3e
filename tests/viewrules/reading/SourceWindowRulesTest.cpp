/*
 * Checks what the window for a message's source displays: the proposed file name, the title, the
 * header summary and the badges for authentication results. The functions are called directly with
 * literal input, and only the summary test parses raw message data first.
 */
#include "viewrules/reading/SourceWindowRules.h"

#include <gtest/gtest.h>

using namespace nalvo::reading;
using nalvo::render::MessageSource;

namespace {

TEST(SourceFileName, SubjectCleanedWithMessageAsFallback) {
    struct Case { std::string subject; std::string expected; };
    // Slashes and colons become "-", backslashes become "_", line breaks vanish and leading dots
    // are dropped. A subject with nothing left falls back to "Message". The cut at 200 characters
    // comes before ".eml" is added, so the longest name here has 204.
    const Case cases[] = {{"", "Message.eml"},
                          {"Re: a/b", "Re- a-b.eml"},
                          {"Plan", "Plan.eml"},
                          {"..\\..\\x", "_.._x.eml"},
                          {"   ", "Message.eml"},
                          {"line\r\nbreak", "linebreak.eml"},
                          {std::string(300, 'a'), std::string(200, 'a') + ".eml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(proposedSourceFileName(c.subject), c.expected);
    }
}

TEST(SourceWindowTitle, SubjectOrOriginalMessage) {
    EXPECT_EQ(sourceWindowTitle(""), "Original Message");
    EXPECT_EQ(sourceWindowTitle("Plan"), "Original: Plan");
}

TEST(SourceSummary, RowsOnlyForPresentHeaders) {
    // To is present but empty and gets no row. Subject has a value and is still not part of the
    // summary.
    const auto source = MessageSource::fromRawData(
        "From: Ann <ann@example.org>\r\nTo: \r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
        "Subject: =?utf-8?q?Hi?=\r\n\r\nbody\r\n");
    EXPECT_EQ(sourceSummaryRows(source), (std::vector<SourceSummaryRow>{{"From", "Ann <ann@example.org>"},
                                                                        {"Date", "Mon, 1 Jan 2024 10:00:00 +0000"}}));
}

TEST(SourceChecks, BadgeToneAndSymbol) {
    struct Case { MessageSource::AuthResult result; CheckBadge expected; };
    // Only "pass" gets the check mark. "none" and "neutral" share the cross with the failures, so
    // the tone alone sets them apart.
    const Case cases[] = {
        {{"SPF", "pass"}, {"SPF pass", "checkmark.seal.fill", CheckTone::good}},
        {{"DMARC", "none"}, {"DMARC none", "xmark.seal.fill", CheckTone::neutral}},
        {{"SPF", "neutral"}, {"SPF neutral", "xmark.seal.fill", CheckTone::neutral}},
        {{"DKIM", "fail"}, {"DKIM fail", "xmark.seal.fill", CheckTone::bad}},
        {{"SPF", "softfail"}, {"SPF softfail", "xmark.seal.fill", CheckTone::bad}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.text);
        EXPECT_EQ(checkBadge(c.result), c.expected);
    }
}

}  // namespace
