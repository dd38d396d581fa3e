#pragma once

#include "support/GmailMailboxModel.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace nalvo::test {

struct MailboxGeneratorOptions {
    std::size_t messageCount = 1000;
    std::int64_t firstDateMs = 1672531200000;  // 2023-01-01
    // Shares in percent, rolled per conversation (inbox, spam, trash, user label) or per message.
    int inboxPercent = 35;
    int unreadPercent = 25;
    int starredPercent = 5;
    int userLabelPercent = 30;
    int spamPercent = 2;
    int trashPercent = 2;
    int attachmentPercent = 15;
};

struct GeneratedMailbox {
    std::vector<std::string> messageIds;  // in the order added (oldest first)
    std::vector<std::string> userLabelIds;
};

// Builds large Gmail-like mailboxes from a seed: conversations of varied length with replies
// threaded by References, plain, HTML and alternative bodies, attachments, and bodies and
// headers in UTF-8, ISO-8859-1, windows-1252 and ISO-2022-JP. The same seed always gives
// the same raw messages and labels.
class MailboxGenerator {
public:
    explicit MailboxGenerator(std::uint64_t seed);

    GeneratedMailbox populate(GmailMailboxModel& model, const MailboxGeneratorOptions& options = {});

    // One standalone message (tests that need a single realistic sample).
    std::string makeMessage(const std::string& subject, const std::string& from, const std::string& to,
                            std::int64_t dateMs, bool html, bool withAttachment);

private:
    std::uint64_t roll(std::uint64_t bound);
    bool chance(int percent);
    std::string sentence(const std::string& charset);

    std::mt19937_64 random_;
    std::uint64_t seed_;
    std::uint64_t counter_ = 0;
};

// The mail corpus kept with the tests (tests/data/corpus, NALVO_CORPUS_DIR).
std::filesystem::path corpusPath(const std::filesystem::path& relative = {});

// The labels of a message read from a file: `chosen` when given, else INBOX and UNREAD,
// less UNREAD when the file marks the message read (an mbox "Status:" or "X-Status:"
// header holding "R").
std::vector<std::string> fileMessageLabels(std::string_view raw, const std::optional<std::vector<std::string>>& chosen);

// Adds every file under `directory` (recursively, in name order; licence and read-me files
// skipped) as one message each. Returns the new message ids.
std::vector<std::string> loadEmlFiles(GmailMailboxModel& model, const std::filesystem::path& directory,
                                      const GmailAddOptions& options = {},
    const std::function<std::vector<std::string>(std::string_view raw)>& labelsOf = {});

// Adds every message of a From_-separated mailbox, honouring Content-Length headers.
// With `labelsOf`, each message gets the labels it gives for its raw form.
std::vector<std::string> loadMbox(GmailMailboxModel& model, const std::filesystem::path& file,
                                  const GmailAddOptions& options = {},
    const std::function<std::vector<std::string>(std::string_view raw)>& labelsOf = {});

}  // namespace nalvo::test
