#pragma once

#include "base/Instant.h"
#include "base/PreferencesFile.h"
#include "model/MailAccount.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::settings {

// The file made by a newer version of the format.
class TransferError : public std::runtime_error {
public:
    explicit TransferError(std::int64_t formatVersion);
    std::int64_t formatVersion() const { return formatVersion_; }

private:
    std::int64_t formatVersion_;
};

// The file could not be read, is not JSON, or breaks the format; nothing was applied.
class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings export file: the carried preferences and each account's set-up as
// one JSON document. No mail, tokens or sign-in.
struct SettingsTransfer {
    struct AccountSetup {
        std::string email;
        std::optional<std::string> customName;
        std::string colorName;
        std::int64_t sortOrder = 0;
        bool includeInUnifiedInbox = true;
        std::optional<std::string> localSignatureHTML;
        std::optional<std::string> localSendingName;
        std::optional<std::string> composeFontFamily;
        std::optional<double> composeFontSize;
        std::optional<bool> signatureOnReplies;
        friend bool operator==(const AccountSetup&, const AccountSetup&) = default;
    };

    struct Snapshot {
        std::int64_t formatVersion = 1;
        std::optional<std::string> appVersion;
        Instant exportedAt;
        std::map<std::string, bool> bools;
        std::map<std::string, std::int64_t> ints;
        std::map<std::string, std::string> strings;
        std::optional<std::map<std::string, std::vector<std::string>>> stringArrays;
        std::vector<AccountSetup> accounts;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    struct AppliedAccounts {
        std::vector<model::MailAccount> updated;
        std::vector<model::MailAccount> created;
    };

    // The carried keys, in order (40, 4, 3 and 3).
    static const std::vector<std::string>& boolKeys();
    static const std::vector<std::string>& intKeys();
    static const std::vector<std::string>& stringKeys();
    static const std::vector<std::string>& stringArrayKeys();

    // Files above this size are not read.
    static constexpr std::uintmax_t kMaxFileBytes = 32 * 1024 * 1024;

    static Snapshot makeSnapshot(const PreferencesFile& defaults, const std::vector<model::MailAccount>& accounts,
                                 const std::optional<std::string>& appVersion, Instant now = Instant::now());
    // Pretty-printed, names sorted at every level, "/" written as "\/".
    static std::string encodeSnapshot(const Snapshot& snapshot);
    // The whole file checked before anything is used: required members, JSON types,
    // the date form, the template and profile texts; numbers clamped to the ranges
    // the settings offer. Throws TransferError for a newer format, else
    // SettingsFileError.
    static Snapshot decodeSnapshot(std::string_view bytes);
    static Snapshot readFile(const std::filesystem::path& file);
    // Writes the listed keys the snapshot holds; others are ignored.
    static void applyDefaults(const Snapshot& snapshot, PreferencesFile& defaults);
    // Updated copies of matching accounts (address ignoring case) and new accounts;
    // several setups of one address make one account (the last one's values).
    static AppliedAccounts applyAccounts(const std::vector<AccountSetup>& setups,
                                         const std::vector<model::MailAccount>& accounts, Instant now = Instant::now());

    // The ranges the settings offer.
    static std::int64_t clampedInteger(std::string_view key, std::int64_t value);
    static double clampedFontSize(double points);
};

}  // namespace nalvo::settings
