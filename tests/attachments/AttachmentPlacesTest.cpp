/*
 * Checks where attachments are put on disk and which of them count as programs. Hostile names run
 * through the cleaning function, the save dialog name and the compose and preview paths, which
 * must agree on one result. Further tests write real files and plant symbolic links to see that
 * writes replace a link and that private folders refuse one. The program check is a plain table
 * over type, name and leading bytes. Tests that touch the disk work below a TempDir.
 */
#include "attachments/AttachmentFiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace nalvo::attachments {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not that of its target. A failed lookup gives 0,
// which cannot pass for the 0600 or 0700 the tests expect.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// Names from mail never leave their folder, never hide, never exceed the limit,
// and the save dialog proposes the same cleaned name.
TEST(AttachmentPlaces, HostileNames) {
    test::TempDir dir;
    const Folders folders = Folders::under(dir.path());
    // In "C:\Users\a.doc" the colon and the backslash after it are replaced one by one, hence the
    // double underscore in "C__Users_a.doc". Names holding a NUL are built with an explicit
    // length, since a plain literal would end at the NUL.
    const struct {
        std::string name;
        std::string expected;  // empty: only the general rules are checked
    } cases[] = {
        {".", "attachment"},
        {"...", "attachment"},
        {"..", "attachment"},
        {"../../../etc/passwd", ""},
        {std::string("a\0b.pdf", 7), "ab.pdf"},
        {"tab\there\x01\x1f\x7f.txt", "tabhere.txt"},
        {"line\r\nbreak.txt", "linebreak.txt"},
        {std::string(300, 'x') + ".pdf", ""},
        {std::string(150, 'e') + "\xc3\xa9" + std::string(150, 'e') + ".docx", ""},
        {"  .hidden ", "hidden"},
        {"C:\\Users\\a.doc", "C__Users_a.doc"},
        {"report?.pdf", "report_.pdf"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::MailAttachment attachment;
        attachment.id = UUID::random();
        attachment.filename = c.name;
        const std::string clean = sanitizedAttachmentFilename(c.name);
        if (!c.expected.empty()) {
            EXPECT_EQ(clean, c.expected);
        }
        // The cleaned name is the yardstick for the other routes: dialog, compose and preview must
        // each end in exactly this name.
        EXPECT_EQ(attachmentSaveDialogName(attachment), clean);
        EXPECT_FALSE(clean.empty());
        EXPECT_LE(clean.size(), 255u);
        EXPECT_NE(clean.front(), '.');
        EXPECT_EQ(clean.find('/'), std::string::npos);
        // Read as unsigned char, because bytes of multi-byte UTF-8 characters would be negative in
        // a signed char and fail the lower bound.
        for (unsigned char ch : clean) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f);
        // This matters for the names of about 300 bytes: shortening has to take from the stem and
        // leave ".pdf" or ".docx" whole.
        if (c.name.ends_with(".pdf") || c.name.ends_with(".docx")) {
            EXPECT_EQ(fs::path(clean).extension(), fs::path(c.name).extension());
        }

        const fs::path compose = composeAttachmentFileURL(folders, c.name);
        EXPECT_EQ(compose.filename().string(), clean);
        // One more folder lies between "compose" and the file, and it has to be private as well.
        EXPECT_EQ(compose.parent_path().parent_path(), folders.temporary / "attachments" / "compose");
        EXPECT_EQ(modeOf(compose.parent_path()), 0700u);
        const fs::path preview = previewAttachmentFileURL(folders, UUID::random(), attachment);
        EXPECT_EQ(preview.filename().string(), clean);
    }
    // Nothing in this test creates these folders directly; they exist as a side effect of the path
    // calls above, which must make the upper levels private too.
    EXPECT_EQ(modeOf(folders.temporary / "attachments"), 0700u);
    EXPECT_EQ(modeOf(folders.temporary / "attachments" / "compose"), 0700u);
}

TEST(AttachmentPlaces, WritesAreAtomicPrivateAndNeverFollowLinks) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Downloads" / "new";
    // Asking for the path also creates the missing folders, here both "Downloads" and "new". The
    // file itself is not there yet, so the name stays free until the write.
    const fs::path target = attachmentSaveFileURL(folder, "report.pdf");
    EXPECT_TRUE(fs::is_directory(folder));
    writeAttachmentFile(target, "%PDF");
    EXPECT_EQ(modeOf(target), 0600u);
    // The same question gets another answer now that "report.pdf" exists, so a path should be
    // asked for anew before each save.
    EXPECT_EQ(attachmentSaveFileURL(folder, "report.pdf"), folder / "report-1.pdf");
    EXPECT_EQ(fileSize(target), 4);
    // A missing file counts as size 0 and raises no error.
    EXPECT_EQ(fileSize(folder / "missing"), 0);

    // A link planted at the target is replaced, not written through.
    const fs::path outside = dir.path() / "outside.txt";
    // The temporary stream closes at the end of the statement, so "keep" is on disk before the
    // link is written to.
    std::ofstream(outside) << "keep";
    const fs::path link = folder / "link.txt";
    fs::create_symlink(outside, link);
    // Replacing the directory entry is what keeps "outside.txt" intact; opening the link for
    // writing would have overwritten it with "new".
    writeAttachmentFile(link, "new", 0644);
    EXPECT_FALSE(fs::is_symlink(link));
    std::ifstream in(outside);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep");
    // Checks just the execute bits, so the result does not hang on how the process umask trims the
    // requested 0644.
    EXPECT_EQ(modeOf(link) & 0111, 0u);
    // A write that cannot happen is an error and leaves nothing partial.
    EXPECT_THROW(writeAttachmentFile(folder / "gone" / "x.bin", "x"), fs::filesystem_error);
    EXPECT_THROW(writeAttachmentFile(folder / "report.pdf" / "x.bin", "x"), fs::filesystem_error);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".partial"));
}

// A link planted at any folder level of the private tree is refused, never written
// through, and a folder left open is made private again.
TEST(AttachmentPlaces, PlantedLinksAtEveryFolderLevelAreRefused) {
    const UUID message = UUID::random();
    model::MailAttachment attachment;
    attachment.id = UUID::random();
    attachment.filename = "a.txt";
    attachment.gmailAttachmentId = "embedded:0";
    // The first five levels are the path of one embedded save, from the outermost folder to the
    // attachment's own. The last belongs to composing and is reached through another function.
    const fs::path levels[] = {"attachments", "attachments/messages", fs::path("attachments/messages") / message.text(),
                               fs::path("attachments/messages") / message.text() / "embedded",
                               fs::path("attachments/messages") / message.text() / "embedded" / attachment.id.text(),
                               "attachments/compose"};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.string());
        // A fresh root for each level, because a link left over at an upper level would already
        // stop the call before it reached the one under test.
        test::TempDir dir;
        const Folders folders = Folders::under(dir.path());
        const fs::path outside = dir.path() / "outside";
        fs::create_directories(outside);
        // Makes the folders above the level but not the level itself, since a link cannot be
        // created where a folder already stands.
        fs::create_directories((folders.temporary / level).parent_path());
        fs::create_directory_symlink(outside, folders.temporary / level);
        if (level.filename() == "compose") {
            EXPECT_THROW(composeAttachmentFileURL(folders, "a.txt"), fs::filesystem_error);
        } else {
            EXPECT_THROW(saveEmbeddedAttachmentData(folders, "bytes", message, attachment), fs::filesystem_error);
        }
        // Throwing is not enough: nothing may have been created through the link before the error
        // came.
        EXPECT_TRUE(fs::is_empty(outside));
    }

    test::TempDir dir;
    const Folders folders = Folders::under(dir.path());
    fs::create_directories(folders.temporary / "attachments" / "messages");
    // The mode is set explicitly because create_directories leaves it to the umask, which might
    // already have made the folder private.
    chmod((folders.temporary / "attachments").c_str(), 0755);
    chmod((folders.temporary / "attachments" / "messages").c_str(), 0755);
    saveEmbeddedAttachmentData(folders, "bytes", message, attachment);
    EXPECT_EQ(modeOf(folders.temporary / "attachments"), 0700u);
    EXPECT_EQ(modeOf(folders.temporary / "attachments" / "messages"), 0700u);
    EXPECT_EQ(cachedEmbeddedAttachmentData(folders, message, attachment), "bytes");
}

TEST(AttachmentPlaces, ProgramsAreRecognised) {
    // One sign is enough: a program type, a program extension or telling first bytes, so
    // "setup.EXE" counts although it claims to be a PDF. Case and parameters of the type are
    // ignored, as in "Application/X-Executable; name=x". The ELF literal is split because "\x7fE"
    // would be read as one longer hex escape.
    const struct {
        const char* type;
        const char* name;
        std::string leading;
        bool program;
    } cases[] = {
        {"application/x-executable", "tool", "", true},
        {"application/x-sharedlib", "libx.so.1", "", true},
        {"application/x-shellscript", "run", "", true},
        {"application/x-desktop", "open.txt", "", true},
        {"application/x-msdownload", "setup", "", true},
        {"application/java-archive", "app", "", true},
        {"application/octet-stream", "Invoice.desktop", "", true},
        {"application/octet-stream", "install.sh", "", true},
        {"application/pdf", "setup.EXE", "", true},
        {"application/octet-stream", "notes", "#!/bin/sh\nrm -rf ~", true},
        {"application/octet-stream", "data", "\x7f" "ELF\x02\x01", true},
        {"Application/X-Executable; name=x", "x", "", true},
        {"application/pdf", "report.pdf", "%PDF-1.7", false},
        {"image/png", "photo.png", "\x89PNG", false},
        {"text/plain", "notes.txt", "hello", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        EXPECT_EQ(isExecutableAttachment(c.type, c.name, c.leading), c.program);
    }
    EXPECT_EQ(mimeTypeForFileName("photo.png"), "image/png");
    // An unknown extension gives no type at all rather than a generic one, so the caller has to
    // choose the fallback.
    EXPECT_EQ(mimeTypeForFileName("file.zzqx"), std::nullopt);
}

}  // namespace
}  // namespace nalvo::attachments
