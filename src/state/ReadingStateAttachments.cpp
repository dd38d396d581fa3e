// What the user does with attachments: obtain the bytes, open, preview, save one
// or all, and attach files to a draft.

#include "state/AppState.h"

#include "attachments/AttachmentFiles.h"
#include "base/Background.h"
#include "base/FileBytes.h"
#include "base/Log.h"
#include "gmail/UserFacingError.h"

namespace fs = std::filesystem;

namespace nalvo::state {

namespace {

// Marks the id of a part whose bytes came inside the message itself. Such an id must not go into a
// download request.
constexpr std::string_view kEmbeddedPrefix = "embedded:";
// Copies saved for the user: readable by them as usual, never executable.
constexpr unsigned kSavedFileMode = 0644;

// Gives the last component of a folder path for the status line. A path that ends in a slash has
// an empty filename(), so its parent is taken first: "/home/u/Docs/" becomes "/home/u/Docs" and
// yields "Docs", the same as without the slash.
std::string folderName(const fs::path& folder) {
    const fs::path clean = folder.has_filename() ? folder : folder.parent_path();
    return clean.filename().string();
}

}  // namespace

// Looks for a stored embedded copy first and asks Gmail otherwise. Failures leave as exceptions,
// and the methods that open, preview and save turn them into messages. The parameters are values
// because the coroutine may be suspended long after the caller's arguments are gone.
Task<std::string> ReadingState::attachmentData(model::MailMessage message, model::MailAttachment attachment) {
    if (auto bytes = attachments::cachedEmbeddedAttachmentData(owner_.folders(), message.id, attachment))
        co_return std::move(*bytes);
    // Gmail never knew the bytes of a part the message carried itself.
    if (attachment.gmailAttachmentId.starts_with(kEmbeddedPrefix)) throw AttachmentUnavailableError();
    // The token is that of the account holding the message, since Gmail's ids are valid within one
    // mailbox.
    const std::string token = co_await owner_.accountList().accessToken(message.accountId);
    co_return co_await owner_.gmailClient().fetchAttachment(message.gmailMessageId, attachment.gmailAttachmentId,
                                                            token);
}

Task<void> ReadingState::openAttachment(model::MailAttachment attachment, model::MailMessage message) {
    try {
        // The declared type and name are checked first, so a recognised program is refused before
        // anything is downloaded.
        if (attachments::isExecutableAttachment(attachment.mimeType, attachment.filename))
            throw ProgramAttachmentError();
        const std::string bytes = co_await attachmentData(message, attachment);
        // Checked again with the content, which can reveal a program that the name and type did
        // not. This must stay ahead of the write, or a refused file would already be on disk.
        if (attachments::isExecutableAttachment(attachment.mimeType, attachment.filename, bytes))
            throw ProgramAttachmentError();
        const fs::path folder = attachments::messageAttachmentFolder(owner_.folders(), message.id);
        attachments::createPrivateAttachmentFolder(owner_.folders(), folder);
        const fs::path file = attachments::uniqueAttachmentFileURL(folder, attachment.filename);
        attachments::writeAttachmentFile(file, bytes);
        // The hook may be unset; the file is then written but nothing opens it.
        if (owner_.hooks_.openFile) owner_.hooks_.openFile(file);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not open attachment");
    }
}

// Returns the path of a local copy, or nothing if it could not be made. The path is worked out
// from the message id and the attachment, so a later preview can find the earlier file and skip
// the download. With showErrors false, the empty result is the caller's one sign of failure.
Task<std::optional<fs::path>> ReadingState::previewFileURL(model::MailAttachment attachment, model::MailMessage message,
                                                           bool showErrors) {
    try {
        const fs::path file = attachments::previewAttachmentFileURL(owner_.folders(), message.id, attachment);
        attachments::createPrivateAttachmentFolder(owner_.folders(), file.parent_path());
        std::error_code error;
        // symlink_status looks at the entry itself, so a link counts as present even if its target
        // is missing. The error_code argument keeps a failed lookup from throwing.
        if (fs::exists(fs::symlink_status(file, error))) co_return file;
        const std::string bytes = co_await attachmentData(message, attachment);
        attachments::writeAttachmentFile(file, bytes);
        co_return file;
    } catch (...) {
        if (showErrors) owner_.statusLine().showError(std::current_exception(), "Could not preview attachment");
    }
    co_return std::nullopt;
}

// The target is settled before the download starts, so a dismissed dialog costs no request.
Task<void> ReadingState::saveAttachment(model::MailAttachment attachment, model::MailMessage message) {
    const std::string context = "Could not save attachment";
    fs::path target;
    // Read once, before the first suspension, so the way the target is chosen and the form of the
    // final status agree even if the preference changes during the download.
    const bool folderMode = owner_.preferences().saveAttachmentsToFolder.get();
    if (folderMode) {
        try {
            target = attachments::attachmentSaveFileURL(owner_.preferences().attachmentSaveFolder.get(),
                                                        attachment.filename);
        } catch (...) {
            owner_.statusLine().showError(std::current_exception(), context);
            co_return;
        }
    } else {
        if (!owner_.hooks_.chooseAttachmentSaveURL) co_return;
        const auto chosen = co_await owner_.hooks_.chooseAttachmentSaveURL(
            attachments::attachmentSaveDialogName(attachment), attachment.mimeType);
        // No choice means the user backed out, which is not an error: nothing is shown.
        if (!chosen) co_return;
        target = *chosen;
    }
    try {
        const std::string bytes = co_await attachmentData(message, attachment);
        attachments::writeAttachmentFile(target, bytes, kSavedFileMode);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), context);
        co_return;
    }
    if (folderMode)
        owner_.statusLine().showStatus("Saved " + target.filename().string() + " to " +
                                       folderName(owner_.preferences().attachmentSaveFolder.get()));
    else owner_.statusLine().showStatus("Saved " + attachment.filename);
}

// Saves one attachment after another and goes on after a failure, so one bad attachment does not
// cost the others. If the second of five fails, the error is shown with "Saved 4 of 5 attachments
// to" and the folder's name.
Task<void> ReadingState::saveAllAttachments(std::vector<model::MailAttachment> list, model::MailMessage message) {
    if (list.empty()) co_return;
    fs::path folder;
    if (owner_.preferences().saveAttachmentsToFolder.get()) {
        folder = owner_.preferences().attachmentSaveFolder.get();
    } else {
        if (!owner_.hooks_.chooseAttachmentsFolder) co_return;
        const auto chosen =
            co_await owner_.hooks_.chooseAttachmentsFolder(owner_.preferences().attachmentSaveFolder.get());
        if (!chosen) co_return;
        folder = *chosen;
    }
    std::size_t saved = 0;
    std::exception_ptr firstError;
    for (const auto& attachment : list) {
        try {
            const std::string bytes = co_await attachmentData(message, attachment);
            // The target is chosen after the bytes have arrived, so an attachment that could not
            // be fetched takes no file name.
            const fs::path target = attachments::attachmentSaveFileURL(folder, attachment.filename);
            attachments::writeAttachmentFile(target, bytes, kSavedFileMode);
            ++saved;
        } catch (const CancelledError&) {
            // Cancelling ends the whole run: the remaining attachments are not tried and no
            // summary appears, while files already written stay where they are.
            throw;
        } catch (...) {
            // Later errors are dropped, but the count in the summary still reflects them.
            if (!firstError) firstError = std::current_exception();
        }
    }
    const std::string summary = "Saved " + std::to_string(saved);
    if (firstError)
        owner_.statusLine().showError(
            firstError, summary + " of " + std::to_string(list.size()) + " attachments to " + folderName(folder));
    else owner_.statusLine().showStatus(summary + " attachments to " + folderName(folder));
}

// Copies each file and attaches the copy, so later changes to the source do not reach the draft.
// One refused file does not stop the others; successes and refusals come back in separate lists,
// both in the order given.
Task<ComposeState::AttachedFiles> ComposeState::attachFiles(std::vector<fs::path> files) {
    // The outcome for one source: either the attachment or the error is set, not both.
    struct Copied {
        std::string name;
        std::optional<model::ComposeAttachment> attachment;
        std::exception_ptr error;
    };
    // Files from outside may be anything (a pipe, a device, gigabytes): each is checked
    // before it is read, and read and copied off the main thread.
    auto copy = [files, folders = owner_.folders()] {
        // This body runs off the main thread, on its own copies of the paths and folders. Logging
        // and the wording of refusals wait until the results are back.
        std::vector<Copied> copied;
        for (const auto& source : files) {
            // The name as given serves for refusals until the file has been read; from then on the
            // resolved name replaces it.
            Copied result{source.filename().string(), std::nullopt, nullptr};
            try {
                const RegularFileContents contents = readRegularFile(source, compose::kGmailMessageSizeLimit);
                if (contents.problem != RegularFileContents::Problem::none)
                    throw std::runtime_error(regularFileProblemText(contents, "Gmail's 25 MB limit"));
                // A link is attached as the file it leads to, under that file's own name.
                const std::string name = contents.resolved.filename().string();
                result.name = name;
                const fs::path destination = attachments::composeAttachmentFileURL(folders, name);
                attachments::writeAttachmentFile(destination, contents.bytes);
                model::ComposeAttachment attachment;
                attachment.id = UUID::random();
                attachment.url = attachments::fileURL(destination);
                attachment.filename = name;
                attachment.mimeType = attachments::mimeTypeForFileName(name).value_or("application/octet-stream");
                attachment.size = contents.size;
                result.attachment = std::move(attachment);
            } catch (const fs::filesystem_error& error) {
                // The system's sentence, without the paths of the copy.
                result.error = std::make_exception_ptr(std::runtime_error(error.code().message()));
            } catch (...) {
                result.error = std::current_exception();
            }
            copied.push_back(std::move(result));
        }
        return copied;
    };
    auto copied = co_await background(std::move(copy));
    AttachedFiles attached;
    for (auto& result : copied) {
        if (result.attachment) {
            attached.attachments.push_back(std::move(*result.attachment));
            continue;
        }
        // A cancelled copy appears in neither list, so the user is not told of a refusal.
        if (gmail::isCancellationError(result.error)) continue;
        const std::string refusal = "Could not attach " + result.name + ": " + gmail::userFacingErrorMessage(result.error);
        log::notice(AppState::logCategory, refusal);
        attached.refusals.push_back(refusal);
    }
    co_return attached;
}

}  // namespace nalvo::state
