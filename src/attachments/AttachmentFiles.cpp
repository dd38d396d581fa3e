/*
 * Names, stores and classifies mail attachments, and puts inline images into a message's HTML.
 * File names from mail pass through sanitizedAttachmentFilename() before they become part of a
 * path. Files under the temporary folder are split into compose, preview and per-message folders,
 * and writes go to a partial file that then takes the target's name. For HTML, matches() finds the
 * cid: references, and both sides of a comparison go through normalized(), so references and
 * Content-IDs meet in one form.
 */
#include "attachments/AttachmentFiles.h"

#include "base/ASCIIText.h"
#include "base/Base64.h"
#include "base/FileBytes.h"
#include "base/FileNames.h"
#include "model/TextUtilities.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace nalvo::attachments {

namespace {

// Marks attachments whose bytes may lie in the per-message cache; cachedEmbeddedAttachmentData()
// does not look on disk for others.
constexpr std::string_view kEmbeddedPrefix = "embedded:";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Percent-decoded text, or the text itself when it is no valid percent-encoding
// of UTF-8 text.
std::string percentDecoded(std::string_view text) { return percentDecodeText(text).value_or(std::string(text)); }

// Brings a Content-ID header value and a cid: reference to one form: "<Logo@X>" and "logo@x" both
// give "logo@x".
std::string normalized(std::string_view text) {
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.remove_suffix(1);
    return model::lowercased(trimBlanks(text));
}

// The offsets count in the original HTML, so a caller can copy the text between matches unchanged.
struct Match {
    std::size_t begin;   // at "cid:"
    std::size_t end;     // after the captured run
    std::string reference;  // normalised
};

// Every match of cid:([^"'>\s)]+), case-insensitive, left to right.
std::vector<Match> matches(std::string_view html) {
    // In src="cid:Logo%40x" the match begins at 5 and ends at 17, before the closing quote, and
    // its reference is "logo@x".
    std::vector<Match> found;
    std::size_t i = 0;
    while (i + 4 <= html.size()) {
        const bool isCID = (html[i] == 'c' || html[i] == 'C') && (html[i + 1] == 'i' || html[i + 1] == 'I') &&
                           (html[i + 2] == 'd' || html[i + 2] == 'D') && html[i + 3] == ':';
        if (!isCID) {
            ++i;
            continue;
        }
        std::size_t end = i + 4;
        while (end < html.size()) {
            const char c = html[end];
            if (c == '"' || c == '\'' || c == '>' || c == ')' || isBlank(c)) break;
            ++end;
        }
        // A bare "cid:" with nothing after it is no match, so the scan moves on by one character.
        if (end == i + 4) {
            ++i;
            continue;
        }
        found.push_back({i, end, normalized(percentDecoded(html.substr(i + 4, end - i - 4)))});
        // Resuming after the run keeps matches in order and free of overlap, which the replacing
        // below relies on.
        i = end;
    }
    return found;
}

// "image/<token>": a data URI of any other type could carry active content.
bool isImageType(std::string_view mimeType) {
    constexpr std::string_view prefix = "image/";
    if (mimeType.size() <= prefix.size() || model::lowercased(mimeType.substr(0, prefix.size())) != prefix)
        return false;
    // The type is pasted into an HTML attribute later, so quotes, blanks and semicolons must not
    // get through. "image/svg+xml" passes, while "image/png; name=x" fails at the semicolon.
    for (char c : mimeType.substr(prefix.size())) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// The attachment's ID is a folder of its own, so two attachments of one message with the same file
// name don't overwrite each other.
fs::path embeddedFile(const Folders& folders, const UUID& messageID, const model::MailAttachment& attachment) {
    return messageAttachmentFolder(folders, messageID) / "embedded" / attachment.id.text() /
           sanitizedAttachmentFilename(attachment.filename);
}

}  // namespace

// Creates the folders as well as naming them. The private temporary folder has to exist first, as
// the attachments folder is made beneath it.
fs::path attachmentsFolderURL(const Folders& folders) {
    folders.ensurePrivateTemporary();
    const fs::path root = folders.temporary / "attachments";
    Folders::makePrivateFolders(folders.temporary, root);
    return root;
}

// Path separators and other special characters become underscores, so "a/b?.pdf" is "a_b_.pdf"
// before the last step. A name that is empty or all blanks becomes "attachment".
std::string sanitizedAttachmentFilename(std::string_view name) {
    std::string replaced;
    replaced.reserve(name.size());
    for (char c : name)
        replaced += std::string_view("/:\\?%*|\"<>").find(c) != std::string_view::npos ? '_' : c;
    const std::string_view trimmed = trimBlanks(replaced);
    return safeFileNameComponent(trimmed.empty() ? std::string_view("attachment") : trimmed, "attachment");
}

fs::path uniqueAttachmentFileURL(const fs::path& folder, std::string_view name) {
    const std::string clean = sanitizedAttachmentFilename(name);
    std::error_code error;
    const fs::path candidate = folder / clean;
    // symlink_status() looks at the link itself, so a dangling link also counts as a taken name.
    if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    const fs::path asPath(clean);
    const std::string base = asPath.stem().string();
    const std::string extension = asPath.has_extension() ? asPath.extension().string() : "";
    // The number goes before the last extension: "report.pdf" gives "report-1.pdf", then
    // "report-2.pdf", and "a.tar.gz" gives "a.tar-1.gz". The name is tested but not reserved; no
    // file is created here.
    for (std::size_t n = 1;; ++n) {
        const fs::path next = folder / (base + "-" + std::to_string(n) + extension);
        if (!fs::exists(fs::symlink_status(next, error))) return next;
    }
}

void createPrivateAttachmentFolder(const Folders& folders, const fs::path& folder) {
    attachmentsFolderURL(folders);
    Folders::makePrivateFolders(folders.temporary, folder);
}

// Unlike the private folders above, this one is made with ordinary permissions, and a failure to
// create it throws.
fs::path attachmentSaveFileURL(const fs::path& folder, std::string_view name) {
    fs::create_directories(folder);
    return uniqueAttachmentFileURL(folder, name);
}

fs::path composeAttachmentFileURL(const Folders& folders, std::string_view name) {
    const fs::path root = attachmentsFolderURL(folders);
    // A fresh random folder per call lets files of the same name keep that name.
    const fs::path folder = root / "compose" / UUID::random().text();
    Folders::makePrivateFolders(root, folder);
    return uniqueAttachmentFileURL(folder, name);
}

// Builds the path without creating anything. The same message and attachment always give the same
// path, so a caller must make the folder before writing.
fs::path previewAttachmentFileURL(const Folders& folders, const UUID& messageID,
                                  const model::MailAttachment& attachment) {
    return folders.temporary / "attachments" / "preview" / messageID.text() / attachment.id.text() /
           sanitizedAttachmentFilename(attachment.filename);
}

std::string attachmentSaveDialogName(const model::MailAttachment& attachment) {
    return sanitizedAttachmentFilename(attachment.filename);
}

std::string fileURL(const fs::path& file) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // The conversion fails for a relative path, for example; the fallback then joins the path on
    // without escaping it.
    if (!uri) return "file://" + file.string();
    std::string text(uri);
    g_free(uri);
    return text;
}

std::int64_t fileSize(const fs::path& file) {
    struct stat info {};
    // Zero stands for a file that can't be examined as well as for an empty one.
    if (stat(file.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_size);
}

void writeAttachmentFile(const fs::path& file, std::string_view bytes, unsigned mode) {
    // The partial file lies in the target's folder because a rename can't cross file systems. Its
    // random name keeps parallel writes apart.
    const fs::path partial = file.parent_path() / (".partial-" + UUID::random().text());
    // The mask drops execute and special bits whatever the caller asks for, so 0755 becomes 0644
    // before the umask applies. O_EXCL and O_NOFOLLOW refuse an existing file or link at the
    // partial path.
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode & 0666));
    if (fd < 0) throwErrno("cannot write attachment", partial);
    writeAndRename(fd, partial, file, bytes, "cannot write attachment");
}

// One hit among four tests is enough: the declared type, the extension, the type guessed from the
// name, or the first bytes. A harmless declared type therefore doesn't hide a program's extension.
bool isExecutableAttachment(std::string_view mimeType, std::string_view filename, std::string_view leadingBytes) {
    static constexpr std::string_view programTypes[] = {
        "application/x-executable",   "application/x-sharedlib",       "application/x-shellscript",
        "application/x-desktop",      "application/x-msdownload",      "application/java-archive",
        "application/x-java-archive", "application/x-ms-dos-executable", "application/x-msi",
        "application/x-pie-executable", "application/x-elf",           "application/x-sh",
        "application/x-csh",          "application/x-perl",            "application/x-python",
        "text/x-python",              "text/x-python3",                "application/x-ruby",
        "application/x-appimage",     "application/vnd.appimage",      "application/x-deb",
        "application/vnd.debian.binary-package", "application/x-rpm",  "application/x-mach-binary",
        "application/x-ms-shortcut",  "application/x-bat",             "application/x-msdos-program",
        "text/x-shellscript",         "application/vnd.microsoft.portable-executable",
    };
    static constexpr std::string_view programExtensions[] = {
        ".desktop", ".sh", ".bash", ".zsh", ".csh", ".ksh", ".run", ".bin", ".appimage", ".exe", ".com", ".bat",
        ".cmd", ".msi", ".scr", ".pif", ".jar", ".jnlp", ".py", ".pl", ".rb", ".so", ".elf", ".deb", ".rpm",
        ".lnk", ".vbs", ".ps1", ".command", ".out", ".x86_64"};
    // Parameters are cut off before comparing, so "Text/X-Python; charset=utf-8" is tested as
    // "text/x-python".
    std::string type = model::lowercased(model::trimBlanks(mimeType.substr(0, mimeType.find(';'))));
    for (const auto program : programTypes)
        if (type == program) return true;
    // The extension is tested on the sanitized name, as saving uses that one: "run.sh " with a
    // trailing blank still ends in ".sh".
    const std::string name = model::lowercased(sanitizedAttachmentFilename(filename));
    for (const auto extension : programExtensions)
        if (name.ends_with(extension)) return true;
    if (const auto byName = mimeTypeForFileName(name))
        for (const auto program : programTypes)
            if (*byName == program) return true;
    // The literal is split because the hex escape would otherwise take the E as another digit.
    // Empty leading bytes match none of the three.
    return leadingBytes.starts_with("\x7f" "ELF") || leadingBytes.starts_with("#!") || leadingBytes.starts_with("MZ");
}

std::optional<std::string> mimeTypeForFileName(std::string_view filename) {
    gboolean uncertain = FALSE;
    // No data is passed, so the guess rests on the name alone and the file need not exist.
    gchar* contentType = g_content_type_guess(std::string(filename).c_str(), nullptr, 0, &uncertain);
    if (!contentType) return std::nullopt;
    gchar* mime = g_content_type_get_mime_type(contentType);
    g_free(contentType);
    if (!mime) return std::nullopt;
    std::string type(mime);
    g_free(mime);
    // An uncertain or generic result is reported as no answer, so callers don't mistake it for a
    // known type.
    if (uncertain || type == "application/octet-stream") return std::nullopt;
    return type;
}

fs::path messageAttachmentFolder(const Folders& folders, const UUID& messageID) {
    return folders.temporary / "attachments" / "messages" / messageID.text();
}

void saveEmbeddedAttachmentData(const Folders& folders, std::string_view bytes, const UUID& messageID,
                                const model::MailAttachment& attachment) {
    const fs::path target = embeddedFile(folders, messageID, attachment);
    attachmentsFolderURL(folders);
    Folders::makePrivateFolders(folders.temporary, target.parent_path());
    // The fixed name together with O_TRUNC reuses what an interrupted write left behind, so
    // leftovers don't pile up. The folder belongs to one attachment, so others don't share this
    // partial file.
    const fs::path partial = target.parent_path() / ".partial";
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno("cannot write attachment", partial);
    writeAndRename(fd, partial, target, bytes, "cannot write attachment");
}

std::optional<std::string> cachedEmbeddedAttachmentData(const Folders& folders, const UUID& messageID,
                                                        const model::MailAttachment& attachment) {
    if (!attachment.gmailAttachmentId.starts_with(kEmbeddedPrefix)) return std::nullopt;
    const fs::path file = embeddedFile(folders, messageID, attachment);
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing file just means not cached. Other failures throw, including a symbolic link at
        // this path, which O_NOFOLLOW rejects.
        if (errno == ENOENT) return std::nullopt;
        throwErrno("cannot read attachment", file);
    }
    auto bytes = readToEnd(fd);
    // close() may change errno, so the value from the read is kept for the error thrown below.
    const int saved = errno;
    close(fd);
    errno = saved;
    if (!bytes) throwErrno("cannot read attachment", file);
    return bytes;
}

// Removes the cached bytes but leaves anything else in the message's folder. Errors are dropped,
// and a folder that doesn't exist is no error.
void removeEmbeddedAttachmentData(const Folders& folders, const UUID& messageID) {
    std::error_code error;
    fs::remove_all(messageAttachmentFolder(folders, messageID) / "embedded", error);
}

void removeMessageAttachmentFolder(const Folders& folders, const UUID& messageID) {
    std::error_code error;
    fs::remove_all(messageAttachmentFolder(folders, messageID), error);
}

std::vector<std::string> contentIDReferences(std::string_view html) {
    std::vector<std::string> references;
    for (auto& match : matches(html)) references.push_back(std::move(match.reference));
    return references;
}

std::string normalizedContentID(std::string_view contentID) { return normalized(contentID); }

std::vector<model::MailAttachment> inlineReferencedAttachments(std::string_view html,
                                                               const std::vector<model::MailAttachment>& attachments) {
    const auto references = contentIDReferences(html);
    const std::set<std::string> wanted(references.begin(), references.end());
    std::vector<model::MailAttachment> found;
    if (wanted.empty()) return found;
    // The result follows the order of the attachments, not of the HTML, and an attachment
    // referenced several times appears once.
    for (const auto& attachment : attachments)
        if (attachment.contentId && wanted.contains(normalized(*attachment.contentId))) found.push_back(attachment);
    return found;
}

std::string replacingContentIDsWithDataURIs(std::string_view html,
                                            const std::vector<model::MailAttachment>& attachments,
                                            const std::map<std::string, std::string>& data) {
    std::map<std::string, std::string> uris;
    for (const auto& attachment : attachments) {
        if (!attachment.contentId || !isImageType(attachment.mimeType)) continue;
        // The bytes are keyed by gmailAttachmentId, whereas the HTML refers to the Content-ID, so
        // the attachment links the two. Without bytes its references stay as they are.
        const auto bytes = data.find(attachment.gmailAttachmentId);
        if (bytes == data.end()) continue;
        // If two usable attachments share a Content-ID, the later one wins.
        uris[normalized(*attachment.contentId)] =
            "data:" + attachment.mimeType + ";base64," + encodeBase64(bytes->second);
    }
    if (uris.empty()) return std::string(html);
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches(html)) {
        const auto uri = uris.find(match.reference);
        // Skipping leaves "copied" where it was, so the unresolved reference goes out unchanged
        // with the next stretch of text.
        if (uri == uris.end()) continue;
        out.append(html.substr(copied, match.begin - copied));
        out += uri->second;
        copied = match.end;
    }
    // Adds the text after the last replacement, or the whole HTML when no reference had a URI.
    out.append(html.substr(copied));
    return out;
}

}  // namespace nalvo::attachments
