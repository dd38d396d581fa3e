/*
 * Drives saving, opening, previewing and composing with attachments from end to end, using real
 * files in a temporary folder and a local server in place of Gmail. A test queues the server's
 * answers first, then runs the operation to completion on the manual scheduler, and finally looks
 * at the files, the status line and what the hooks recorded. Answers are used up one per download,
 * so the number queued has to match the number of downloads expected. The request count shows when
 * an operation must do without the network.
 */
#include "attachments/AttachmentFiles.h"
#include "base/ManualScheduler.h"
#include "base/Base64.h"
#include "state/AppState.h"
#include "support/StateDependencies.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace nalvo::state {
namespace {

namespace fs = std::filesystem;

// Finishes without suspending, so each request gets its token at once. The account id is ignored
// by the caller below, which is why the message can name an account that was never stored.
inline Task<std::string> token() { co_return "test-access-token"; }

// The hooks stand in for the desktop: they record what they were asked and answer from the chosen
// members, which are read at the time of the call. A test can therefore change the user's answer
// between two operations.
class AttachmentOperations : public ::testing::Test {
protected:
    void SetUp() override {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, gmail.baseURL());
        dependencies.accessTokens = [](UUID) { return token(); };
        dependencies.hooks.openFile = [this](fs::path file) { opened.push_back(file); };
        dependencies.hooks.chooseAttachmentsFolder = [this](fs::path start) -> Task<std::optional<fs::path>> {
            folderDialogStarts.push_back(start);
            co_return chosenFolder;
        };
        // Records the proposed name and type, then answers with chosenFile. While that is empty
        // the dialog counts as cancelled.
        dependencies.hooks.chooseAttachmentSaveURL = [this](std::string name,
                                                            std::string type) -> Task<std::optional<fs::path>> {
            saveDialogs.emplace_back(name, type);
            co_return chosenFile;
        };
        state = std::make_unique<AppState>(std::move(dependencies));
        message.id = UUID::random();
        message.accountId = UUID::random();
        // This id becomes part of the request address, so it has to agree with the one written out
        // in path().
        message.gmailMessageId = "m1";
    }

    void TearDown() override {
        // Tasks are ended before the state object goes away, since they may still refer to it.
        scheduler.cancelAndDrain();
        state.reset();
    }

    // Each call makes a new local id, so two attachments with the same name and Gmail id are still
    // different attachments. A test that means the same one twice has to keep the value.
    model::MailAttachment attachment(std::string name, std::string gmailID, std::string type = "application/pdf") {
        model::MailAttachment a;
        a.id = UUID::random();
        a.messageId = message.id;
        a.gmailAttachmentId = std::move(gmailID);
        a.filename = std::move(name);
        a.mimeType = std::move(type);
        return a;
    }

    // Gmail answers the attachment with these bytes.
    void serve(const std::string& gmailID, const std::string& bytes) {
        test::TestAnswer answer;
        // Gmail sends attachment bytes as URL-safe Base64 inside JSON, so the operation has to
        // decode them before a file can match the original bytes.
        answer.body = nlohmann::json{{"size", bytes.size()}, {"data", encodeBase64URL(bytes)}}.dump();
        gmail.enqueue("GET", path(gmailID), answer);
    }
    void fail(const std::string& gmailID, int status) {
        test::TestAnswer answer;
        answer.status = status;
        answer.body = R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"Backend Error"}})";
        gmail.enqueue("GET", path(gmailID), answer);
    }
    static std::string path(const std::string& gmailID) {
        return std::string(gmail::GmailAPIClient::kBasePath) + "/messages/m1/attachments/" + gmailID;
    }

    void run(Task<void> task) { runBlocking(scheduler, std::move(task)); }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Gives the permission bits alone, or 0 when the file cannot be examined. A check that certain
    // bits are absent therefore also holds for a missing file and needs a check of the contents
    // beside it.
    static unsigned modeOf(const fs::path& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }
    std::string status() const { return state->statusLine().statusMessage.get().value_or(""); }

    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    test::TestServer gmail;
    // The scheduler is declared before the scope and the state object that use it, so it is
    // destroyed after them.
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
    std::unique_ptr<AppState> state;
    model::MailMessage message;
    std::vector<fs::path> opened;
    std::vector<fs::path> folderDialogStarts;
    std::vector<std::pair<std::string, std::string>> saveDialogs;
    std::optional<fs::path> chosenFolder;
    std::optional<fs::path> chosenFile;
};

TEST_F(AttachmentOperations, SaveAllGoesOnPastAFailureAndReportsTheFirst) {
    // Folder mode with a folder already set: no dialog is needed, and the folder itself does not
    // exist until the first save creates it.
    PropertyWriter::set(state->preferences().saveAttachmentsToFolder, true);
    const fs::path downloads = dir.path() / "Downloads";
    PropertyWriter::set(state->preferences().attachmentSaveFolder, downloads);
    const std::vector list = {attachment("a.pdf", "A"), attachment("b.pdf", "B"), attachment("c.pdf", "C")};
    serve("A", "first");
    fail("B", 500);
    fail("C", 404);
    run(state->reading().saveAllAttachments(list, message));
    EXPECT_EQ(contents(downloads / "a.pdf"), "first");
    EXPECT_FALSE(fs::exists(downloads / "b.pdf"));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_TRUE(status().starts_with("Saved 1 of 3 attachments to Downloads: ")) << status();
    // Kept to show whose error was reported. In the next round only B fails, so finding the same
    // reason there means this one came from B's 500 and not from C's 404.
    const std::string firstError = status();

    // The same again, now with only the second failing: the third is saved too,
    // beside the first copies.
    serve("A", "first");
    fail("B", 500);
    serve("C", "third");
    run(state->reading().saveAllAttachments(list, message));
    // The first round left a.pdf behind, so the new copy takes the next free name instead of
    // replacing it. c.pdf was never written and keeps its plain name.
    EXPECT_EQ(contents(downloads / "a-1.pdf"), "first");
    EXPECT_EQ(contents(downloads / "c.pdf"), "third");
    // Everything after the first colon and space is the reason; the count in front differs between
    // the rounds, 1 of 3 and then 2 of 3.
    EXPECT_EQ(status(), "Saved 2 of 3 attachments to Downloads: " + firstError.substr(firstError.find(": ") + 2));
    // Saved files carry no execute bit for the owner, the group or others.
    EXPECT_EQ(modeOf(downloads / "c.pdf") & 0111, 0u);

    serve("A", "1");
    serve("B", "2");
    serve("C", "3");
    run(state->reading().saveAllAttachments(list, message));
    // A complete save clears the error flag left by the round before and drops the count of
    // successes from the sentence.
    EXPECT_FALSE(state->statusLine().statusIsError.get());
    EXPECT_EQ(status(), "Saved 3 attachments to Downloads");
    EXPECT_TRUE(folderDialogStarts.empty());
}

TEST_F(AttachmentOperations, SaveOneInFolderOrDialogMode) {
    const fs::path downloads = dir.path() / "Downloads";
    PropertyWriter::set(state->preferences().saveAttachmentsToFolder, true);
    PropertyWriter::set(state->preferences().attachmentSaveFolder, downloads);
    fs::create_directories(downloads);
    // A file the user already has under that name must survive the save untouched, so the download
    // goes to report-1.pdf and the status names the file actually written.
    std::ofstream(downloads / "report.pdf") << "mine";
    serve("R", "%PDF");
    run(state->reading().saveAttachment(attachment("report.pdf", "R"), message));
    EXPECT_EQ(contents(downloads / "report-1.pdf"), "%PDF");
    EXPECT_EQ(contents(downloads / "report.pdf"), "mine");
    EXPECT_EQ(status(), "Saved report-1.pdf to Downloads");

    // Dialog mode: it proposes the cleaned name; cancelling downloads nothing.
    PropertyWriter::set(state->preferences().saveAttachmentsToFolder, false);
    // Forgets the folder save's request, so that the count below speaks for the cancelled dialog
    // alone.
    gmail.clearRequests();
    run(state->reading().saveAttachment(attachment("../../.profile", "P", "text/plain"), message));
    ASSERT_EQ(saveDialogs.size(), 1u);
    EXPECT_EQ(saveDialogs[0].first, attachments::sanitizedAttachmentFilename("../../.profile"));
    // Without a separator the proposed name cannot lead out of the folder the dialog starts in.
    EXPECT_EQ(saveDialogs[0].first.find('/'), std::string::npos);
    EXPECT_EQ(gmail.requestCount(), 0u);
    // Cancelling is not an error and not a success: the sentence of the earlier save stays.
    EXPECT_EQ(status(), "Saved report-1.pdf to Downloads");

    chosenFile = dir.path() / "chosen.txt";
    serve("P", "text");
    run(state->reading().saveAttachment(attachment("../../.profile", "P", "text/plain"), message));
    EXPECT_EQ(contents(*chosenFile), "text");
    // The bytes go to exactly the path that was picked, while the sentence names the attachment by
    // its original, uncleaned filename.
    EXPECT_EQ(status(), "Saved ../../.profile");
}

TEST_F(AttachmentOperations, OpenWritesPrivateCopiesAndNeverRunsPrograms) {
    // Two answers for one attachment, because each opening downloads again and writes a new copy.
    // The different bytes show that the second copy holds the second answer.
    serve("R", "one");
    serve("R", "two");
    const auto report = attachment("report.pdf", "R");
    run(state->reading().openAttachment(report, message));
    run(state->reading().openAttachment(report, message));
    const fs::path folder = attachments::messageAttachmentFolder(folders, message.id);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], folder / "report.pdf");
    EXPECT_EQ(opened[1], folder / "report-1.pdf");
    EXPECT_EQ(contents(opened[1]), "two");
    // Only the owner may read the copies or enter the folders holding them, including the shared
    // parent folder, which would otherwise reveal the message ids.
    EXPECT_EQ(modeOf(opened[1]), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folders.temporary / "attachments" / "messages"), 0700u);

    // Declared as a program: refused before anything is downloaded.
    gmail.clearRequests();
    run(state->reading().openAttachment(attachment("invoice.desktop", "D", "application/x-desktop"), message));
    EXPECT_EQ(gmail.requestCount(), 0u);
    EXPECT_EQ(status(), "Could not open attachment: " + std::string(ReadingState::ProgramAttachmentError::text));
    // A script hiding behind a harmless type is refused once its bytes are seen.
    serve("S", "#!/bin/sh\necho hi\n");
    run(state->reading().openAttachment(attachment("notes", "S", "text/plain"), message));
    // Still the two reports from above: neither refused attachment reached the hook that opens
    // files.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(status(), "Could not open attachment: " + std::string(ReadingState::ProgramAttachmentError::text));
}

TEST_F(AttachmentOperations, PreviewCopyIsWrittenOnce) {
    serve("P", "picture");
    const auto photo = attachment("photo.png", "P", "image/png");
    // The last argument decides whether a failure is reported in the status line; the file is the
    // same either way.
    const auto first = runBlocking(scheduler, state->reading().previewFileURL(photo, message, true));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, attachments::previewAttachmentFileURL(folders, message.id, photo));
    EXPECT_EQ(contents(*first), "picture");
    EXPECT_EQ(modeOf(*first), 0600u);
    // Only one answer was queued. The preview path is fixed by the message and the attachment, so
    // the second call finds the file there and returns it without another request.
    const auto second = runBlocking(scheduler, state->reading().previewFileURL(photo, message, true));
    EXPECT_EQ(second, first);
    EXPECT_EQ(gmail.requestCount(), 1u);

    // The silent call comes first, while the status line is still empty. The same failure is then
    // repeated with reporting on and must leave a sentence.
    fail("Q", 500);
    EXPECT_FALSE(runBlocking(scheduler, state->reading().previewFileURL(attachment("q.png", "Q"), message, false)));
    EXPECT_EQ(status(), "");
    fail("Q", 500);
    EXPECT_FALSE(runBlocking(scheduler, state->reading().previewFileURL(attachment("q.png", "Q"), message, true)));
    EXPECT_TRUE(status().starts_with("Could not preview attachment: "));
}

TEST_F(AttachmentOperations, EmbeddedBytesNeedNoGmailAndMissingOnesAreNotAskedFor) {
    auto embedded = attachment("inline.png", "", "image/png");
    // The prefix marks bytes that came inside the message itself, so the id means nothing to Gmail
    // and must never be sent there. It is set here because it contains the attachment's own id.
    embedded.gmailAttachmentId = "embedded:" + embedded.id.text();
    attachments::saveEmbeddedAttachmentData(folders, "inline bytes", message.id, embedded);
    EXPECT_EQ(runBlocking(scheduler, state->reading().attachmentData(message, embedded)), "inline bytes");
    run(state->reading().openAttachment(embedded, message));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(contents(opened[0]), "inline bytes");
    EXPECT_TRUE(runBlocking(scheduler, state->reading().previewFileURL(embedded, message, true)));
    EXPECT_EQ(gmail.requestCount(), 0u);

    // Deletes the stored bytes along with the folder. As there is nowhere else to get them,
    // opening has to end with the unavailable error and still send no request.
    attachments::removeMessageAttachmentFolder(folders, message.id);
    run(state->reading().openAttachment(embedded, message));
    EXPECT_EQ(gmail.requestCount(), 0u);
    EXPECT_EQ(status(), "Could not open attachment: " + std::string(ReadingState::AttachmentUnavailableError::text));
}

TEST_F(AttachmentOperations, AttachFilesCopiesEachIntoItsOwnFolder) {
    const fs::path source = dir.path() / "notes.zzqx";
    std::ofstream(source) << "12345";
    // The missing file comes first in the list, so the good one is attached only if a refusal does
    // not end the loop.
    const auto [attachments, refusals] =
        runBlocking(scheduler, state->compose().attachFiles({dir.path() / "missing.pdf", source}));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(refusals[0].starts_with("Could not attach missing.pdf: ")) << refusals[0];
    ASSERT_EQ(attachments.size(), 1u);
    const auto& attached = attachments[0];
    EXPECT_EQ(attached.filename, "notes.zzqx");
    // The extension is unknown, so the type falls back to the general one for binary data.
    EXPECT_EQ(attached.mimeType, "application/octet-stream");
    EXPECT_EQ(attached.size, 5);
    ASSERT_TRUE(attached.url.starts_with("file://" + (folders.temporary / "attachments" / "compose").string()));
    // Overwrites the source after it was attached. The draft must keep the five bytes it was
    // given, which works only if it points at a copy.
    std::ofstream(source) << "changed later";
    const fs::path copy = attached.url.substr(7);
    EXPECT_EQ(contents(copy), "12345");
    EXPECT_EQ(modeOf(copy), 0600u);
}

TEST_F(AttachmentOperations, OnlyRegularFilesWithinTheLimitAreAttachedUnderTheirOwnName) {
    const fs::path real = dir.path() / "report.pdf";
    std::ofstream(real) << "%PDF-1.4";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* refusal;  // none: attached
    };
    // Opening a pipe that has no writer would block, and /dev/zero never ends, so the kind of file
    // has to be settled before reading. The check follows links: zero.pdf is judged as the device
    // it leads to, and link.txt as the regular file behind it.
    const Case cases[] = {
        {"pipe.pdf", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "It is not a regular file."},
        {"zero.pdf", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, "It is not a regular file."},
        {"folder.pdf", [](const fs::path& path) { fs::create_directory(path); }, "It is not a regular file."},
        // Refused from its size, before anything is read (sparse: takes no disk).
        {"huge.iso",
         [](const fs::path& path) {
             std::ofstream(path) << "x";
             fs::resize_file(path, compose::kGmailMessageSizeLimit + 1);
         },
         "It is larger than Gmail's 25 MB limit."},
        {"link.txt", [&](const fs::path& path) { fs::create_symlink(real, path); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "picked" / c.name;
        fs::create_directories(path.parent_path());
        c.make(path);
        // Exactly one of the two results is filled: a refused file gives one sentence and no
        // attachment, an accepted one gives the reverse.
        const auto [attached, refusals] = runBlocking(scheduler, state->compose().attachFiles({path}));
        if (c.refusal) {
            EXPECT_TRUE(attached.empty());
            EXPECT_EQ(refusals, std::vector<std::string>{std::string("Could not attach ") + c.name + ": " + c.refusal});
            // Told by the compose window that asked, not by the main window's banner.
            EXPECT_EQ(status(), "");
            continue;
        }
        EXPECT_TRUE(refusals.empty());
        // A link is attached as the file it leads to, by that file's name.
        ASSERT_EQ(attached.size(), 1u);
        EXPECT_EQ(attached[0].filename, "report.pdf");
        EXPECT_EQ(attached[0].mimeType, "application/pdf");
        EXPECT_EQ(contents(attached[0].url.substr(7)), "%PDF-1.4");
    }
}

}  // namespace
}  // namespace nalvo::state
