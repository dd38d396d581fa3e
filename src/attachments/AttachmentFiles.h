#pragma once

#include "base/Folders.h"
#include "base/UUID.h"
#include "model/MailAttachment.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Attachment files on disk and the "cid:" text functions over message HTML.
// Everything lives below the private temporary folder:
//   attachments/messages/<MESSAGE-UUID>/   embedded bytes (one folder per attachment id)
//   attachments/compose/<UUID>/            files attached to drafts
//   attachments/preview/<MESSAGE>/<ATT>/   preview copies
//   attachments/messages/<MESSAGE-UUID>/   also copies opened from a message
// Folders are created 0700, files 0600, written to a temporary name and renamed.
namespace nalvo::attachments {

// The root "attachments" inside the private temporary folder; created. Throws
// std::filesystem::filesystem_error.
std::filesystem::path attachmentsFolderURL(const Folders& folders);

// The ten characters / : \ ? % * | " < > become "_", blanks at both ends go, and
// the result is made one safe path component (never ".", "..", hidden or too long);
// an empty name becomes "attachment".
std::string sanitizedAttachmentFilename(std::string_view name);

// A path in `folder` where nothing exists yet: the sanitised name, else
// "<base>-<n>.<ext>" for n = 1, 2, ...; creates nothing.
std::filesystem::path uniqueAttachmentFileURL(const std::filesystem::path& folder, std::string_view name);

// Creates `folder` (and its parents) when missing, then as uniqueAttachmentFileURL.
std::filesystem::path attachmentSaveFileURL(const std::filesystem::path& folder, std::string_view name);

// A free path for the cleaned name in a new private folder below "compose"
// (created); the file itself is not created.
std::filesystem::path composeAttachmentFileURL(const Folders& folders, std::string_view name);

// The one preview copy of an attachment: preview/<MESSAGE>/<ATTACHMENT>/<clean name>.
// Creates nothing.
std::filesystem::path previewAttachmentFileURL(const Folders& folders, const UUID& messageID,
                                               const model::MailAttachment& attachment);

// The name the save dialog proposes: the cleaned name, never the raw one from mail.
std::string attachmentSaveDialogName(const model::MailAttachment& attachment);

// The "file://" URL of an absolute path, as draft attachments keep their files.
std::string fileURL(const std::filesystem::path& file);

// Size in bytes of the item at the path; 0 when it cannot be read.
std::int64_t fileSize(const std::filesystem::path& file);

// Writes the bytes to a temporary name beside `file`, then renames it over `file`;
// never follows a link, never sets an execute bit. `mode` 0600 inside the private
// folder; saved copies for the user take 0644 (less the umask). Creates the folder
// (mode 0700) when `makeFolder`. Throws the file system's error; nothing partial
// stays behind.
void writeAttachmentFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0600);

// Programs and launchers (executables, libraries, scripts, desktop entries,
// installers, Java archives) by declared type, by name and by their first bytes
// when given. These are never opened directly.
bool isExecutableAttachment(std::string_view mimeType, std::string_view filename, std::string_view leadingBytes = {});

// The MIME type the system knows for the file name's extension; none when unknown.
std::optional<std::string> mimeTypeForFileName(std::string_view filename);

// Creates `folder`, which lies below the private temporary folder, and every
// missing folder above it (mode 0700). Throws the file system's error.
void createPrivateAttachmentFolder(const Folders& folders, const std::filesystem::path& folder);

// The message's folder below "messages".
std::filesystem::path messageAttachmentFolder(const Folders& folders, const UUID& messageID);

// Writes the bytes of an attachment the message carried itself. Keyed by the
// attachment id, so each attachment finds its own bytes and saving again replaces
// the one copy. Throws the file system's error.
void saveEmbeddedAttachmentData(const Folders& folders, std::string_view bytes, const UUID& messageID,
                                const model::MailAttachment& attachment);

// The saved bytes of an "embedded:" attachment; none for any other attachment
// (without touching the disk) or when nothing was saved. Throws on a read error.
std::optional<std::string> cachedEmbeddedAttachmentData(const Folders& folders, const UUID& messageID,
                                                        const model::MailAttachment& attachment);

// Removes the saved embedded bytes of the message (the rows naming them were replaced).
void removeEmbeddedAttachmentData(const Folders& folders, const UUID& messageID);

// Removes the message's folder with everything in it; a missing folder is no error.
void removeMessageAttachmentFolder(const Folders& folders, const UUID& messageID);

// The "cid:" references of the HTML, normalised (percent-decoded when valid, "<"
// ">" and blanks trimmed, lower case), in order, duplicates kept.
std::vector<std::string> contentIDReferences(std::string_view html);

// A Content-ID normalised as references are, without percent-decoding.
std::string normalizedContentID(std::string_view contentID);

// The attachments, in list order, whose Content-ID the HTML refers to.
std::vector<model::MailAttachment> inlineReferencedAttachments(std::string_view html,
                                                               const std::vector<model::MailAttachment>& attachments);

// The HTML with every "cid:" reference to an attachment with bytes in `data`
// (keyed by Gmail attachment id) replaced by a base64 data URI. Only image types
// ("image/<token>") become data URIs; other references stay as they are.
std::string replacingContentIDsWithDataURIs(std::string_view html,
                                            const std::vector<model::MailAttachment>& attachments,
                                            const std::map<std::string, std::string>& data);


}  // namespace nalvo::attachments
