#pragma once

#include "base/Folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's contacts: vCard files (.vcf) in the "Contacts" folder of the data
// folder. The parsed folder is kept until a card file is added, removed or
// changed (name, size or times). The reading calls block; callers run them off
// the main thread. Any thread.
namespace nalvo::people {

// One selectable address of one contact.
struct PickedContactEmail {
    std::string contactIdentifier;
    std::string name;                  // "" when the contact has no name
    std::string email;                 // trimmed, case kept
    std::optional<std::string> label;  // "home", "work", "other"; none without a label

    // contactIdentifier + "|" + the address in lower case.
    std::string id() const;
    friend bool operator==(const PickedContactEmail&, const PickedContactEmail&) = default;
};

struct Contact {
    struct Email {
        std::string value;
        std::optional<std::string> label;
    };
    std::string identifier;  // the card's UID, else the file name and the card's place in it
    std::string fullName;    // FN, else the parts of N; "" when none
    std::vector<Email> emailAddresses;
    std::optional<std::string> thumbnail;  // the bytes of an embedded PHOTO
};

std::filesystem::path contactsFolder(const Folders& folders);

// The contacts folder, created (mode 0700) when missing, for the user to fill.
// Throws the file system's error.
std::filesystem::path ensureContactsFolder(const Folders& folders);

// The cards of one vCard text (versions 2.1, 3.0 and 4.0), in order.
std::vector<Contact> parseVCards(std::string_view text, std::string_view fileName);

// Whether the contacts may be read: the folder is there and readable, or it is
// missing and can be made. The file store asks no permission of its own.
bool ensureContactsAccess(const std::filesystem::path& folder);

// The contacts with at least one address, stably sorted by full name (localized,
// ignoring case). A missing folder has no contacts; a folder that cannot be read
// throws std::filesystem::filesystem_error.
std::vector<Contact> fetchContactsWithEmailAddresses(const std::filesystem::path& folder);

// One row per distinct address of each contact (blank addresses skipped), sorted
// by name, then by address (localized, ignoring case).
std::vector<PickedContactEmail> makeContactEmailRows(const std::vector<Contact>& contacts);

// Stably re-sorted by display key (the name, else the address), localized and
// ignoring case: rows without a name sit among the names by their address.
void sortByDisplayKey(std::vector<PickedContactEmail>& rows);

// The photo of the first contact (in sorted order) with that address; none when
// it has none, when no contact has the address, or on any failure.
std::optional<std::string> contactThumbnailData(const std::filesystem::path& folder, std::string_view email);

}  // namespace nalvo::people
