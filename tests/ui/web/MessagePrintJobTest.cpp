/*
 * Runs print jobs that write a PDF and checks that each reports its end once the main loop has
 * turned. One test reads the PDF back as text to see that headers, body and attachment name
 * reached the page; the other forces the load time-out to fire early. Jobs are counted globally,
 * so both tests expect the count to be back at zero when the callback has run.
 */
#include "RenderFixture.h"

#include "ui/webkit/MessagePrintJob.h"
#include "render/PrintDocument.h"
#include "support/TempDir.h"

#include <glib.h>

#include <fstream>
#include <sstream>

using namespace nalvo;
using namespace nalvo::render;
using namespace nalvo::render::testing;

namespace {

// The text of a PDF as poppler's pdftotext extracts it.
std::optional<std::string> pdfText(const std::filesystem::path& pdf) {
    // GLib returns an allocated path, or null if the tool is not installed. It is copied into a
    // string so that it can be freed at once and still back argv below.
    gchar* tool = g_find_program_in_path("pdftotext");
    if (!tool) return std::nullopt;
    const std::string program = tool;
    g_free(tool);
    gchar* out = nullptr;
    gint status = 0;
    // The dash sends the text to standard output, where the spawn call collects it. Arguments go
    // to the tool without a shell, so the space in a name like "Quarterly report.pdf" needs no
    // quoting.
    const gchar* argv[] = {program.c_str(), "-enc", "UTF-8", pdf.c_str(), "-", nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                      nullptr, &status, nullptr)) {
        return std::nullopt;
    }
    // The output buffer belongs to the caller and is freed after the copy.
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

TEST(MessagePrintJobTest, ExportsAPDFWithTheMessageHeaders) {
    test::TempDir dir;
    const auto pdf = dir.path() / "Quarterly report.pdf";

    PrintableMessage message;
    // The ampersand is markup in HTML, so finding it unchanged in the PDF text shows that the
    // subject was neither broken nor escaped twice.
    message.subject = "Quarterly report & sales";
    message.from = "Ann Example <ann@example.com>";
    message.to = "Bob Example <bob@example.com>";
    message.date = Instant::fromUnixMilliseconds(1'700'000'000'000);
    message.bodyHTML = "<html><body><p>The numbers are in.</p></body></html>";
    message.attachments = {{"sales.xlsx", 12'345}};
    const std::string document = makePrintHTML({message}, false);

    // Empty means still running, which keeps a job that failed apart from one that has not ended.
    std::optional<bool> succeeded;
    MessagePrintJob::start(testFactory(), document, message.subject, MessagePrintJob::Output::pdf(pdf), nullptr, false,
                           true, [&](bool success) { succeeded = success; });
    // The job is still active when start returns; its end comes later, from the main loop that
    // waitUntil runs.
    EXPECT_EQ(MessagePrintJob::activeJobCount(), 1u);
    ASSERT_TRUE(test::ui::waitUntil([&] { return succeeded.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(*succeeded);
    EXPECT_EQ(MessagePrintJob::activeJobCount(), 0u);
    ASSERT_TRUE(std::filesystem::exists(pdf));

    const auto text = pdfText(pdf);
    ASSERT_TRUE(text) << "pdftotext (poppler-utils) is needed to read the PDF back";
    EXPECT_NE(text->find("From:"), std::string::npos) << *text;
    EXPECT_NE(text->find("Ann Example"), std::string::npos);
    EXPECT_NE(text->find("Date:"), std::string::npos);
    // Only the first ten characters are compared, taken from the same formatter, so a line break
    // later in the date does not matter.
    EXPECT_NE(text->find(formatPrintDate(message.date).substr(0, 10)), std::string::npos) << *text;
    EXPECT_NE(text->find("Quarterly report & sales"), std::string::npos);
    EXPECT_NE(text->find("The numbers are in."), std::string::npos);
    EXPECT_NE(text->find("sales.xlsx"), std::string::npos);
}

TEST(MessagePrintJobTest, PrintsAfterTheTimeOutWhenThePageNeverFinishes) {
    test::TempDir dir;
    const auto pdf = dir.path() / "late.pdf";
    std::optional<bool> succeeded;
    // A load time-out shorter than the filter compile and load: the print starts from
    // the time-out, once, and still finishes.
    MessagePrintJob::start(testFactory(), makePrintHTML({}, false), "Message", MessagePrintJob::Output::pdf(pdf),
                           nullptr, false, true, [&](bool success) { succeeded = success; },
                           std::chrono::milliseconds(1));
    // The wait is far longer than the one-millisecond load time-out, as the printing itself still
    // has to finish.
    ASSERT_TRUE(test::ui::waitUntil([&] { return succeeded.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(MessagePrintJob::activeJobCount(), 0u);
    // The finished job is deleted on the next turn.
    EXPECT_TRUE(runDueWork());
}

}  // namespace
