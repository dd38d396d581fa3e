#include "people/Contacts.h"

#include "base/ASCIIText.h"
#include "base/Base64.h"
#include "base/FileBytes.h"
#include "model/TextUtilities.h"

#include <glib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unicode/coll.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace nalvo::people {

namespace {

// Larger files are not address books.
constexpr std::uintmax_t kMaxCardFileBytes = 32 * 1024 * 1024;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Lines with folded continuations joined. A quoted-printable value (vCard 2.1)
// ending in "=" continues on the next line; whether a line is one is decided once,
// when its head (up to the first colon) is complete, so long values stay linear.
std::vector<std::string> unfoldedLines(std::string_view text) {
    std::vector<std::string> lines;
    bool headKnown = false;
    bool quotedPrintable = false;
    // Looks for the end of the head in what was added to the last line from `from` on.
    const auto noteHead = [&](std::size_t from) {
        if (headKnown) return;
        const auto colon = lines.back().find(':', from);
        if (colon == std::string::npos) return;
        headKnown = true;
        quotedPrintable =
            upper(std::string_view(lines.back()).substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(i, end - i);
        if (!lines.empty() && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            const std::size_t from = lines.back().size();
            lines.back() += line.substr(1);
            noteHead(from);
        } else if (!lines.empty() && quotedPrintable && lines.back().ends_with('=')) {
            lines.back().pop_back();  // a quoted-printable value goes on
            lines.back() += line;
        } else {
            lines.emplace_back(line);
            headKnown = quotedPrintable = false;
            noteHead(0);
        }
        i = end;
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

// A text value: "\n" is a line break, "\," "\;" "\\" stand for themselves.
std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? '\n' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits at unescaped `separator`.
std::vector<std::string> splitValue(std::string_view value, char separator) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            parts.back() += value.substr(i, 2);
            ++i;
        } else if (value[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += value[i];
        }
    }
    return parts;
}

struct Property {
    std::string name;                 // upper case, group removed
    std::vector<std::string> params;  // upper case "TYPE=WORK" or bare "WORK"
    std::string value;
};

std::optional<Property> parseProperty(const std::string& line) {
    // The name and parameters end at the first colon outside double quotes.
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos) return std::nullopt;
    Property property;
    property.value = line.substr(colon + 1);
    const auto head = splitValue(std::string_view(line).substr(0, colon), ';');
    std::string name = upper(head.front());
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    property.name = name;
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string param = upper(head[i]);
        const auto equals = param.find('=');
        if (equals == std::string::npos) {
            property.params.push_back("TYPE=" + param);
            continue;
        }
        // "TYPE=WORK,INTERNET" is two types.
        for (const auto& item : splitValue(std::string_view(param).substr(equals + 1), ','))
            property.params.push_back(param.substr(0, equals + 1) + item);
    }
    return property;
}

// The value as text: quoted-printable decoded and a declared charset converted.
std::string decodedValue(const Property& property) {
    std::string value = property.value;
    std::string charset;
    bool quotedPrintable = false;
    for (const auto& param : property.params) {
        quotedPrintable = quotedPrintable || param == "ENCODING=QUOTED-PRINTABLE";
        if (param.starts_with("CHARSET=")) charset = param.substr(8);
    }
    if (quotedPrintable) {
        const auto hexDigit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const int high = i + 2 < value.size() && value[i] == '=' ? hexDigit(value[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(value[i + 2]) : -1;
            if (low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                out += value[i];
            }
        }
        value = std::move(out);
    }
    // Raw text was made UTF-8 with the whole file; decoded bytes follow their charset.
    if (quotedPrintable && !charset.empty() && charset != "UTF-8") {
        gchar* converted = g_convert(value.data(), static_cast<gssize>(value.size()), "UTF-8", charset.c_str(), nullptr,
                                     nullptr, nullptr);
        if (converted) {
            value = converted;
            g_free(converted);
        }
    }
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
        value = valid;
        g_free(valid);
    }
    return value;
}

std::optional<std::string> emailLabel(const Property& property) {
    for (const auto& param : property.params) {
        std::string type = param.starts_with("TYPE=") ? param.substr(5) : "";
        std::erase(type, '"');
        if (type == "HOME") return "home";
        if (type == "WORK") return "work";
        if (type == "OTHER") return "other";
    }
    return std::nullopt;
}

std::optional<std::string> photoBytes(const Property& property) {
    std::string_view value = property.value;
    bool base64 = false;
    for (const auto& param : property.params)
        base64 = base64 || param == "ENCODING=B" || param == "ENCODING=BASE64";
    if (value.starts_with("data:")) {
        const auto comma = value.find(',');
        if (comma == std::string_view::npos || value.substr(0, comma).find(";base64") == std::string_view::npos)
            return std::nullopt;
        value.remove_prefix(comma + 1);
        base64 = true;
    }
    if (!base64) return std::nullopt;  // a photo on the network is never fetched
    std::string text;
    for (char c : value)
        if (c != ' ' && c != '\t') text += c;
    auto bytes = decodeBase64(text);
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

std::string nameFromParts(std::string_view value) {
    // N: family; given; additional; prefixes; suffixes.
    auto parts = splitValue(value, ';');
    parts.resize(5);
    std::string name;
    for (const std::size_t index : {3u, 1u, 2u, 0u, 4u}) {
        const std::string part(model::trimWhitespace(unescaped(parts[index])));
        if (part.empty()) continue;
        name += (name.empty() ? "" : " ") + part;
    }
    return name;
}

std::unique_ptr<icu::Collator> caseInsensitiveCollator() {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale maps to ICU's POSIX variant, which orders by code point and case.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

bool ascending(const icu::Collator* collator, const std::string& a, const std::string& b) {
    if (!collator) return model::lowercased(a) < model::lowercased(b);
    UErrorCode status = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, status) == UCOL_LESS;
}

bool equalNames(const icu::Collator* collator, const std::string& a, const std::string& b) {
    return !ascending(collator, a, b) && !ascending(collator, b, a);
}

// Cards are UTF-8 since version 3.0; older ones written in Latin-1 still read.
std::string asUTF8(std::string text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* converted = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr,
                                 nullptr, nullptr);
    if (!converted) return {};
    std::string out(converted);
    g_free(converted);
    return out;
}

// What tells a card file's contents changed: its name, identity, size and times.
constexpr std::int64_t kSettledNanoseconds = 1'000'000'000;

struct CardFileStamp {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
    bool operator==(const CardFileStamp&) const = default;
};

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The card files of the folder in name order, each with its stamp; throws the
// file system's error when the folder cannot be listed.
std::vector<std::pair<fs::path, CardFileStamp>> cardFiles(const fs::path& folder) {
    std::vector<std::pair<fs::path, CardFileStamp>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto extension = asciiLower(entry.path().extension().string());
        if (extension != ".vcf" && extension != ".vcard") continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (static_cast<std::uintmax_t>(info.st_size) > kMaxCardFileBytes) continue;
        files.push_back({entry.path(),
                         {entry.path().filename().string(), info.st_dev, info.st_ino, info.st_size,
                          nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)}});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

std::vector<Contact> readContacts(const std::vector<std::pair<fs::path, CardFileStamp>>& files) {
    std::vector<Contact> contacts;
    for (const auto& [file, stamp] : files) {
        // Checked again as it is opened: a pipe put in the file's place since it was
        // listed is never waited for.
        const RegularFileContents read = readRegularFile(file, static_cast<std::int64_t>(kMaxCardFileBytes));
        if (read.problem != RegularFileContents::Problem::none) continue;
        for (auto& contact : parseVCards(asUTF8(read.bytes), stamp.name)) contacts.push_back(std::move(contact));
    }
    return contacts;
}

// The parsed folder, kept until one of its card files changes: sender pictures ask
// for every row and the picker on every opening.
struct ParsedFolder {
    fs::path folder;
    std::vector<CardFileStamp> stamps;
    // A file written within the clock's granularity of the reading may change
    // again without a new stamp: such a reading is not kept.
    bool settled = false;
    // With an address, stably sorted by full name.
    std::shared_ptr<const std::vector<Contact>> contacts;
    // Lower-cased trimmed address to the photo of the first contact having it.
    std::map<std::string, std::optional<std::string>> photos;
};

std::mutex parsedFolderMutex;
ParsedFolder parsedFolder;

// The folder's contacts, read again only when it changed. Any thread.
const ParsedFolder* currentContacts(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) return nullptr;
    auto files = cardFiles(folder);
    std::vector<CardFileStamp> stamps;
    stamps.reserve(files.size());
    for (const auto& file : files) stamps.push_back(file.second);
    // Parsing happens under the lock: rows asking at once share one reading.
    if (parsedFolder.settled && parsedFolder.folder == folder && parsedFolder.stamps == stamps) return &parsedFolder;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = std::ranges::all_of(
        stamps, [&](const CardFileStamp& stamp) { return stamp.modified < nanoseconds(now) - kSettledNanoseconds; });
    std::vector<Contact> contacts = readContacts(files);
    std::erase_if(contacts, [](const Contact& contact) { return contact.emailAddresses.empty(); });
    const auto collator = caseInsensitiveCollator();
    std::stable_sort(contacts.begin(), contacts.end(), [&](const Contact& a, const Contact& b) {
        return ascending(collator.get(), a.fullName, b.fullName);
    });
    ParsedFolder parsed{folder, std::move(stamps), settled, nullptr, {}};
    for (const auto& contact : contacts)
        for (const auto& address : contact.emailAddresses)
            parsed.photos.try_emplace(model::lowercased(model::trimWhitespace(address.value)), contact.thumbnail);
    parsed.contacts = std::make_shared<const std::vector<Contact>>(std::move(contacts));
    parsedFolder = std::move(parsed);
    return &parsedFolder;
}

}  // namespace

std::string PickedContactEmail::id() const { return contactIdentifier + "|" + model::lowercased(email); }

fs::path contactsFolder(const Folders& folders) { return folders.applicationSupport / "Contacts"; }

std::vector<Contact> parseVCards(std::string_view text, std::string_view fileName) {
    std::vector<Contact> cards;
    std::optional<Contact> current;
    std::string structuredName;
    std::size_t index = 0;
    for (const auto& line : unfoldedLines(text)) {
        const auto property = parseProperty(line);
        if (!property) continue;
        if (property->name == "BEGIN" && upper(property->value) == "VCARD") {
            current = Contact{};
            structuredName.clear();
            continue;
        }
        if (!current) continue;
        if (property->name == "END" && upper(property->value) == "VCARD") {
            if (current->fullName.empty()) current->fullName = structuredName;
            if (current->identifier.empty())
                current->identifier = std::string(fileName) + "#" + std::to_string(index);
            ++index;
            cards.push_back(std::move(*current));
            current.reset();
        } else if (property->name == "UID") {
            current->identifier = std::string(model::trimWhitespace(property->value));
        } else if (property->name == "FN") {
            current->fullName = std::string(model::trimWhitespace(unescaped(decodedValue(*property))));
        } else if (property->name == "N") {
            structuredName = nameFromParts(decodedValue(*property));
        } else if (property->name == "EMAIL") {
            current->emailAddresses.push_back({unescaped(decodedValue(*property)), emailLabel(*property)});
        } else if (property->name == "PHOTO" && !current->thumbnail) {
            current->thumbnail = photoBytes(*property);
        }
    }
    return cards;
}

fs::path ensureContactsFolder(const Folders& folders) {
    const fs::path folder = contactsFolder(folders);
    if (fs::create_directories(folder)) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

bool ensureContactsAccess(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && ::access(folder.c_str(), R_OK | X_OK) == 0;
    // Something on the way is not a folder, or cannot be looked into.
    if (errno != ENOENT) return false;
    // Missing: the nearest folder that is there must let it be made.
    for (fs::path parent = folder.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        if (::stat(parent.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && ::access(parent.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT || parent == parent.parent_path()) return false;
    }
    return false;
}

std::vector<Contact> fetchContactsWithEmailAddresses(const fs::path& folder) {
    const std::lock_guard lock(parsedFolderMutex);
    const ParsedFolder* parsed = currentContacts(folder);
    return parsed ? *parsed->contacts : std::vector<Contact>{};
}

std::vector<PickedContactEmail> makeContactEmailRows(const std::vector<Contact>& contacts) {
    std::set<std::string> seen;
    std::vector<PickedContactEmail> rows;
    for (const auto& contact : contacts) {
        for (const auto& address : contact.emailAddresses) {
            const std::string email(model::trimWhitespace(address.value));
            if (email.empty()) continue;
            PickedContactEmail row{contact.identifier, contact.fullName, email, address.label};
            if (!seen.insert(row.id()).second) continue;
            rows.push_back(std::move(row));
        }
    }
    const auto collator = caseInsensitiveCollator();
    std::stable_sort(rows.begin(), rows.end(), [&](const PickedContactEmail& a, const PickedContactEmail& b) {
        if (!equalNames(collator.get(), a.name, b.name)) return ascending(collator.get(), a.name, b.name);
        return ascending(collator.get(), a.email, b.email);
    });
    return rows;
}

void sortByDisplayKey(std::vector<PickedContactEmail>& rows) {
    const auto collator = caseInsensitiveCollator();
    const auto key = [](const PickedContactEmail& row) -> const std::string& {
        return row.name.empty() ? row.email : row.name;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const PickedContactEmail& a, const PickedContactEmail& b) {
        return ascending(collator.get(), key(a), key(b));
    });
}

std::optional<std::string> contactThumbnailData(const fs::path& folder, std::string_view email) {
    try {
        const std::lock_guard lock(parsedFolderMutex);
        const ParsedFolder* parsed = currentContacts(folder);
        if (!parsed) return std::nullopt;
        const auto found = parsed->photos.find(model::lowercased(model::trimWhitespace(email)));
        if (found != parsed->photos.end()) return found->second;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace nalvo::people
