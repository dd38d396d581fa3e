/*
 * Checks how names, bytes and HTML references of mail attachments are turned into files and back.
 * The first tests clean a name and look for a free path. The cache tests save bytes under a
 * temporary root, walk the resulting tree for location, mode and file count, then read the bytes
 * back by message and attachment id. The last tests pull content ids out of HTML, match them to
 * attachments and swap them for data URIs. The cache tests each build their own Folders, so
 * nothing on disk passes from one to another.
 */
#include "attachments/AttachmentFiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace nalvo::attachments {
namespace {

namespace fs = std::filesystem;

// The "embedded:" prefix is what lets the cache find the attachment again: once
// GmailAttachmentIsNeverReadFromDisk swaps it for another id, the same lookup gives nothing.
model::MailAttachment embedded(const UUID& messageID, std::string filename) {
    model::MailAttachment attachment;
    attachment.id = UUID::random();
    attachment.messageId = messageID;
    attachment.gmailAttachmentId = "embedded:" + attachment.id.text();
    attachment.filename = std::move(filename);
    attachment.mimeType = "image/png";
    return attachment;
}

// The Gmail id doubles as the key under which the data URI test hands over bytes, so each
// attachment in one test needs a different one.
model::MailAttachment withContentID(std::string contentID, std::string gmailID, std::string mime = "image/png") {
    model::MailAttachment attachment;
    attachment.id = UUID::random();
    attachment.gmailAttachmentId = std::move(gmailID);
    attachment.contentId = std::move(contentID);
    attachment.mimeType = std::move(mime);
    return attachment;
}

// A separator or reserved character becomes one underscore, while control characters vanish. Outer
// blanks and leading dots go too: "../../etc/passwd" loses its first two dots, then its three
// slashes turn into underscores, giving "_.._etc_passwd". A name with nothing left falls back to
// "attachment".
TEST(AttachmentFileNames, SanitisedNames) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a/b:c?.pdf", "a_b_c_.pdf"},
        {"  <>  ", "__"},
        {"   ", "attachment"},
        {"", "attachment"},
        {"..", "attachment"},
        {".bashrc", "bashrc"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"a\nb\tc", "abc"},
        {"Bericht – Übersicht.pdf", "Bericht – Übersicht.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sanitizedAttachmentFilename(c.in), c.out);
    }
    // The input has 404 bytes, so the cut to 200 has to come out of the stem for ".pdf" to
    // survive.
    EXPECT_LE(sanitizedAttachmentFilename(std::string(400, 'x') + ".pdf").size(), 200u);
    EXPECT_TRUE(sanitizedAttachmentFilename(std::string(400, 'x') + ".pdf").ends_with(".pdf"));
}

TEST(AttachmentFileNames, FreePathCountsUpBeforeTheExtension) {
    test::TempDir dir;
    const auto touch = [&](const std::string& name) { std::ofstream(dir.path() / name) << "x"; };
    EXPECT_EQ(uniqueAttachmentFileURL(dir.path(), "photo.jpg"), dir.path() / "photo.jpg");
    // A taken "photo-1.jpg" does not matter while the plain name is free. Once "photo.jpg" exists
    // as well, 1 is skipped and the result is "photo-2.jpg".
    touch("photo-1.jpg");
    EXPECT_EQ(uniqueAttachmentFileURL(dir.path(), "photo.jpg"), dir.path() / "photo.jpg");
    touch("photo.jpg");
    EXPECT_EQ(uniqueAttachmentFileURL(dir.path(), "photo.jpg"), dir.path() / "photo-2.jpg");
    touch("README");
    EXPECT_EQ(uniqueAttachmentFileURL(dir.path(), "README"), dir.path() / "README-1");
    touch("archive.tar.gz");
    // Just the last extension counts, so the number lands between "archive.tar" and ".gz".
    EXPECT_EQ(uniqueAttachmentFileURL(dir.path(), "archive.tar.gz"), dir.path() / "archive.tar-1.gz");
}

// Hostile names from mail stay inside the message's folder; every attachment id
// finds its own bytes, and saving again keeps one copy.
TEST(EmbeddedAttachmentCache, HostileNamesStayInsideAndEachIdFindsItsBytes) {
    test::TempDir dir;
    const Folders folders = Folders::under(dir.path());
    const UUID messageID = UUID::random();
    const std::string names[] = {"../../escape.png", "/etc/passwd", "..", ".", "a\\..\\b.png",
                                 std::string("nul\0byte.png", 12), "  ", "con:aux?.png", std::string(300, 'n')};
    std::vector<model::MailAttachment> saved;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto attachment = embedded(messageID, name);
        // The bytes carry the attachment's own id, so a mix-up between two attachments would show
        // when they are read back.
        saveEmbeddedAttachmentData(folders, "bytes of " + attachment.id.text(), messageID, attachment);
        saved.push_back(attachment);
    }
    // Both sides of the prefix check are canonical, so a link in the temporary path or a ".."
    // cannot distort the comparison.
    const fs::path root = fs::weakly_canonical(folders.temporary / "attachments" / "messages" / messageID.text());
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        if (entry.path().filename() == "preferences.json") continue;
        ++files;
        const auto canonical = fs::weakly_canonical(entry.path()).string();
        // The added slash keeps a sibling folder whose name merely starts with the message id from
        // passing as inside.
        EXPECT_TRUE(canonical.starts_with(root.string() + "/")) << canonical;
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // "..", "." and the blank name clean to the same "attachment", yet nine names must give nine
    // files: the attachment id, not the name, keeps them apart.
    EXPECT_EQ(files, std::size(names));
    for (const auto& attachment : saved)
        EXPECT_EQ(cachedEmbeddedAttachmentData(folders, messageID, attachment), "bytes of " + attachment.id.text());

    // Once per message and attachment id: a second save replaces the first.
    saveEmbeddedAttachmentData(folders, "again", messageID, saved.front());
    EXPECT_EQ(cachedEmbeddedAttachmentData(folders, messageID, saved.front()), "again");
    std::size_t after = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) ++after;
    EXPECT_EQ(after, std::size(names));

    struct stat folderInfo {};
    ASSERT_EQ(stat(root.c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    removeMessageAttachmentFolder(folders, messageID);
    EXPECT_FALSE(fs::exists(root));
    // After the folder is removed, a lookup reports a plain miss instead of throwing.
    EXPECT_EQ(cachedEmbeddedAttachmentData(folders, messageID, saved.front()), std::nullopt);
}

TEST(EmbeddedAttachmentCache, GmailAttachmentIsNeverReadFromDisk) {
    test::TempDir dir;
    const Folders folders = Folders::under(dir.path());
    const UUID messageID = UUID::random();
    auto attachment = embedded(messageID, "photo.png");
    saveEmbeddedAttachmentData(folders, "bytes", messageID, attachment);
    // The bytes are still on disk under the same attachment id; the changed Gmail id alone must
    // turn the lookup into a miss.
    attachment.gmailAttachmentId = "ANGjdJ123";
    EXPECT_EQ(cachedEmbeddedAttachmentData(folders, messageID, attachment), std::nullopt);
}

TEST(ContentIDs, ReferencesAndMatching) {
    // Ids come back lower-cased and percent-decoded, without angle brackets, so "%3Cabc%3E" gives
    // "abc". An empty "cid:" is dropped, and the malformed "%zz" stays as written.
    EXPECT_EQ(contentIDReferences(R"x(<img src="cid:Image001.PNG"> url(cid:%3Cabc%3E) CID:x@y cid: cid:%zz)x"),
              (std::vector<std::string>{"image001.png", "abc", "x@y", "%zz"}));
    EXPECT_TRUE(contentIDReferences("<p>no references</p>").empty());

    const auto a = withContentID("<image001.png>", "A");
    const auto b = withContentID(" abc ", "B");
    const auto unrelated = withContentID("<other>", "C");
    model::MailAttachment noID;
    // An attachment without a content id must not match anything. HTML order and list order both
    // put A before B here, so the result does not tell which of the two decides.
    const auto found = inlineReferencedAttachments(R"x(<img src="cid:Image001.PNG"><div style="background:url(cid:%3Cabc%3E)">)x",
                                                   {unrelated, a, noID, b});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].gmailAttachmentId, "A");
    EXPECT_EQ(found[1].gmailAttachmentId, "B");
    EXPECT_TRUE(inlineReferencedAttachments("<p>none</p>", {a, b}).empty());
}

TEST(ContentIDs, DataURIsReplaceOnlyWhatHasBytes) {
    const auto a = withContentID("<a@x>", "A");
    const auto b = withContentID("<b@x>", "B");
    const auto script = withContentID("<s@x>", "S", "text/html");
    // The second reference differs in case and quotes and must still match, with its quotes kept.
    // B has no entry in the byte map and S is text/html, so both references stay untouched; "hi"
    // encodes to "aGk=".
    const std::string html = R"(<img src="cid:a@x"><img src='CID:A@X'><img src="cid:b@x"><img src="cid:s@x">)";
    const std::string out = replacingContentIDsWithDataURIs(html, {a, b, script}, {{"A", "hi"}, {"S", "<script>"}});
    EXPECT_EQ(out, R"(<img src="data:image/png;base64,aGk="><img src='data:image/png;base64,aGk='>)"
                   R"(<img src="cid:b@x"><img src="cid:s@x">)");
    EXPECT_EQ(replacingContentIDsWithDataURIs(html, {a, b}, {}), html);
}

}  // namespace
}  // namespace nalvo::attachments
