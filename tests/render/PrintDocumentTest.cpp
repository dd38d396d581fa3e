#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/PrintDocument.h"

using namespace nalvo;
using namespace nalvo::render;

namespace {

const PrintDateStyle utcEnglish{"en_US", "UTC"};

PrintableMessage message(std::string subject) {
    PrintableMessage m;
    m.subject = std::move(subject);
    m.from = "Ann Example <ann@example.com>";
    m.date = Instant::fromUnixMilliseconds(1'700'000'000'000);
    return m;
}

TEST(PrintDocumentTest, OneMessageDocumentByteForByte) {
    auto m = message("Lunch");
    m.to = "Bob <bob@example.com>";
    m.bodyText = "See you at 1 & bring \"it\"";
    m.attachments = {{"menu \"final\" & more.pdf", 2048}};
    const std::string expected =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"color-scheme\" content=\"light\">\n"
        "<title>Lunch</title>\n<style>\n"
        "html, body { background: #fff !important; color: #000; }\n"
        "body { font: 12px -apple-system, \"Helvetica Neue\", sans-serif; margin: 0; }\n"
        "h1.nalvo-subject { font-size: 18px; font-weight: 600; margin: 0 0 12px; }\n"
        ".nalvo-message { break-before: auto; }\n"
        ".nalvo-message + .nalvo-message { border-top: 1px solid #bbb; margin-top: 18px; padding-top: 14px; }\n"
        "table.nalvo-header { border-collapse: collapse; margin-bottom: 12px; break-inside: avoid; }\n"
        "table.nalvo-header td { padding: 1px 0; vertical-align: top; font-size: 11px; }\n"
        "table.nalvo-header td.nalvo-label { color: #555; padding-right: 10px; text-align: right; white-space: nowrap; }\n"
        ".nalvo-body img { max-width: 100% !important; height: auto; }\n"
        ".nalvo-body { overflow-wrap: anywhere; }\n"
        "pre.nalvo-plain { font: 12px -apple-system, \"Helvetica Neue\", sans-serif; white-space: pre-wrap; margin: 0; }\n"
        ".nalvo-attachments { margin-top: 12px; font-size: 11px; color: #333; break-inside: avoid; }\n"
        ".nalvo-attachments ul { margin: 4px 0 0; padding-left: 18px; }\n"
        "</style>\n</head>\n<body>\n"
        "<h1 class=\"nalvo-subject\">Lunch</h1>\n"
        "<div class=\"nalvo-message\">\n"
        "<table class=\"nalvo-header\">"
        "<tr><td class=\"nalvo-label\">From:</td><td>Ann Example &lt;ann@example.com&gt;</td></tr>"
        "<tr><td class=\"nalvo-label\">To:</td><td>Bob &lt;bob@example.com&gt;</td></tr>"
        "<tr><td class=\"nalvo-label\">Date:</td><td>" +
        formatPrintDate(m.date, utcEnglish) +
        "</td></tr></table>\n"
        "<div class=\"nalvo-body\"><pre class=\"nalvo-plain\">See you at 1 &amp; bring &quot;it&quot;</pre></div>\n"
        "<div class=\"nalvo-attachments\">Attachments:<ul><li>menu &quot;final&quot; &amp; more.pdf (2.0 KB)</li></ul></div>\n"
        "</div>\n</body>\n</html>";
    EXPECT_EQ(makePrintHTML({m}, false, utcEnglish), expected);
    EXPECT_EQ(formatPrintDate(m.date, utcEnglish), "Tuesday, November 14, 2023 at 10:13\u202fPM");
}

TEST(PrintDocumentTest, EmptyListAndEscapedSubject) {
    const std::string empty = makePrintHTML({}, false, utcEnglish);
    EXPECT_NE(empty.find("<title></title>"), std::string::npos);
    EXPECT_NE(empty.find("<h1 class=\"nalvo-subject\">(No subject)</h1>\n\n</body>"), std::string::npos);
    EXPECT_EQ(empty.find("nalvo-message\">"), std::string::npos);

    const std::string escaped = makePrintHTML({message("a<b> & c")}, false, utcEnglish);
    EXPECT_NE(escaped.find("<title>a&lt;b&gt; &amp; c</title>"), std::string::npos);
    EXPECT_NE(escaped.find(">a&lt;b&gt; &amp; c</h1>"), std::string::npos);
}

TEST(PrintDocumentTest, HeaderRowsAndBodies) {
    auto noRecipients = message("x");
    noRecipients.to = "";
    noRecipients.bodyHTML = "";
    const std::string block = printMessageBlock(noRecipients, false, utcEnglish);
    EXPECT_EQ(block.find(">To:<"), std::string::npos);
    EXPECT_EQ(block.find(">Cc:<"), std::string::npos);
    EXPECT_NE(block.find(">From:<"), std::string::npos);
    EXPECT_NE(block.find("<pre class=\"nalvo-plain\"></pre>"), std::string::npos);
    EXPECT_NE(block.find("</div>\n\n</div>"), std::string::npos);  // no attachment list

    auto html = message("y");
    html.cc = "Cy <cy@example.com>";
    html.bodyHTML =
        "<!DOCTYPE html><html lang=en><head><meta charset=utf-8><title>T</title><style>p{}</style></head>"
        "<body><p>Hi<img src=\"http://img.example/a.png\"></p></body></html>";
    const std::string strict = printMessageBlock(html, false, utcEnglish);
    EXPECT_NE(strict.find(">Cc:<"), std::string::npos);
    EXPECT_NE(strict.find("<div class=\"nalvo-body\"><style>p{}</style><p>Hi<img src=\"nalvo-image://image?u=https%3A%2F%2Fimg.example%2Fa.png\"></p></div>"),
              std::string::npos)
        << strict;
    const std::string insecure = printMessageBlock(html, true, utcEnglish);
    EXPECT_NE(insecure.find("u=http%3A%2F%2Fimg.example"), std::string::npos);

    auto two = message("z");
    const std::string doc = makePrintHTML({two, two}, false, utcEnglish);
    EXPECT_NE(doc.find("</div>\n<div class=\"nalvo-message\">"), std::string::npos);
}

TEST(StripDocumentTagsTest, RemovesDocumentTagsOnly) {
    EXPECT_EQ(stripDocumentTags("<!doctype html><HTML><Head><META charset=x><TITLE>a</TITLE></Head><BODY class=b>x</BODY></HTML>"),
              "x");
    EXPECT_EQ(stripDocumentTags("<title>two\nlines</title><script>s</script><style>t</style>"),
              "<title>two\nlines</title><script>s</script><style>t</style>");
}

}  // namespace
