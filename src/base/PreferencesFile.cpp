/*
 * Holds the settings as one JSON object in memory and tries to write the whole object out after
 * each change. Construction runs load(), which fills the object, leaves it empty, renames a bad
 * file away, or turns writing off. The typed reads copy a value out under the mutex and then check
 * its kind. set() and remove() change the object and call save() under that same mutex, so writes
 * reach the disk in the order of the changes.
 */
#include "base/PreferencesFile.h"

#include "base/FileBytes.h"
#include "base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace nalvo {

namespace fs = std::filesystem;

namespace {

// The deepest nesting of arrays and objects in JSON text, counted without recursion;
// brackets inside strings do not count.
int nestingDepth(std::string_view text) {
    // For {"a":[1,"[["]} the depth goes to 1 at the brace and 2 at the first bracket; the two
    // inside the string are skipped, so the result is 2.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // A backslash shields exactly one character, so an escaped quote does not end the string
        // and an escaped backslash does not shield the quote after it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

PreferencesFile::PreferencesFile(fs::path file) : file_(std::move(file)) { load(); }

void PreferencesFile::load() {
    struct stat info {};
    // lstat looks at the link itself, so a broken link is not mistaken for a missing file, which
    // the first save would create.
    if (::lstat(file_.c_str(), &info) != 0) {
        if (errno == ENOENT) return;  // no file yet: empty preferences, created on the first change
        return refuse("cannot be read: " + errnoText(errno));
    }
    // Following a link: a broken or looping one cannot be read either.
    if (S_ISLNK(info.st_mode) && ::stat(file_.c_str(), &info) != 0)
        return refuse("cannot be read: " + errnoText(errno));
    if (S_ISDIR(info.st_mode)) return refuse("is a folder");
    // Checked before open(), which could block on a named pipe until something writes to it.
    if (!S_ISREG(info.st_mode)) return refuse("is not a regular file");

    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse("cannot be read: " + errnoText(errno));
    const auto read = readToEnd(fd);
    // Saved at once because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!read) return refuse("cannot be read: " + errnoText(error));
    const std::string& text = *read;

    // 16 levels pass and 17 are set aside. This must come before the parse.
    if (nestingDepth(text) > kMaxDepth) return setAside("nests too deep");
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error gives a discarded value. Valid JSON such as [1] is set
    // aside too, since lookups by key need an object.
    if (parsed.is_discarded() || !parsed.is_object()) return setAside("is not a JSON object");
    values_ = std::move(parsed);
}

void PreferencesFile::setAside(std::string_view why) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    fs::path aside = file_;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code error;
    fs::rename(file_, aside, error);
    if (error) {
        log::error("preferences", "preferences file " + std::string(why) +
                                      " and could not be set aside: " + error.message());
        // The bad file stays where it is; writing would overwrite it unread, so refuse to.
        writable_ = false;
        return;
    }
    // writable_ stays true here, so the next change creates a fresh file at the original path.
    setAside_ = aside;
    log::error("preferences", "preferences file " + std::string(why) + ", moved to " + aside.string());
}

void PreferencesFile::refuse(const std::string& why) {
    // Whatever is there may hold the user's settings: never replace it; work in memory.
    writable_ = false;
    log::error("preferences", "preferences file " + file_.string() + " " + why +
                                  "; it is left alone and changes are kept in memory only");
}

// The caller must hold mutex_: values_ is read here without locking, and locking again would
// deadlock because std::mutex is not recursive.
void PreferencesFile::save() const {
    if (!writable_)
        throw fs::filesystem_error("preferences file was left alone when opening", file_,
                                   std::make_error_code(std::errc::operation_not_permitted));
    fs::create_directories(file_.parent_path());
    // Serialised before the temp file exists, so an exception from dump() leaves nothing to clean
    // up.
    const std::string text = values_.dump(2) + "\n";
    fs::path temp = file_;
    // The temp file sits in the same folder because rename() cannot cross file systems. mkstemp
    // fills in the X's inside pattern, which from then on holds the real name.
    temp += ".tmp-XXXXXX";
    std::string pattern = temp.string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throwErrno("cannot create preferences temp file", temp);
    try {
        if (!writeAll(fd, text)) throwErrno("cannot write preferences", pattern);
        // The contents must be on disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (fsync(fd) != 0) throwErrno("cannot flush preferences", pattern);
    } catch (...) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(pattern.c_str(), file_.c_str()) != 0) {
        // unlink() may change errno, so the rename's error is put back for throwErrno.
        const int saved = errno;
        ::unlink(pattern.c_str());
        errno = saved;
        throwErrno("cannot replace preferences", file_);
    }
    // Make the rename itself durable.
    const int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    // Failing to open the folder is not an error: the new file is already in place by now.
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

bool PreferencesFile::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

// Returns a copy, so the caller can use it after the lock is released and later changes do not
// affect it.
std::optional<nlohmann::json> PreferencesFile::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

// value() takes the lock itself, so the typed reads must not be called with mutex_ held. An empty
// Read means absent.
PreferencesFile::Read<bool> PreferencesFile::readBool(std::string_view key) const {
    auto v = value(key);
    if (!v) return {};
    if (!v->is_boolean()) return {Status::wrongKind, std::nullopt};
    return {Status::present, v->get<bool>()};
}

PreferencesFile::Read<std::int64_t> PreferencesFile::readInteger(std::string_view key) const {
    auto v = value(key);
    if (!v) return {};
    // nlohmann counts unsigned numbers as integers too; keep those that fit.
    if (v->is_number_unsigned()) {
        // 9223372036854775807 still fits; 9223372036854775808 is one too many and counts as the
        // wrong kind instead of turning negative.
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return {Status::wrongKind, std::nullopt};
        return {Status::present, static_cast<std::int64_t>(v->get<std::uint64_t>())};
    }
    if (v->is_number_integer()) return {Status::present, v->get<std::int64_t>()};
    return {Status::wrongKind, std::nullopt};
}

PreferencesFile::Read<double> PreferencesFile::readDouble(std::string_view key) const {
    auto v = value(key);
    if (!v) return {};
    // Integers are accepted as well: a stored 3 reads as 3.0.
    if (!v->is_number()) return {Status::wrongKind, std::nullopt};
    return {Status::present, v->get<double>()};
}

PreferencesFile::Read<std::string> PreferencesFile::readString(std::string_view key) const {
    auto v = value(key);
    if (!v) return {};
    if (!v->is_string()) return {Status::wrongKind, std::nullopt};
    return {Status::present, v->get<std::string>()};
}

void PreferencesFile::set(std::string_view key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    // Changed before save(), so the new value stays in memory even when save() throws.
    values_[std::string(key)] = std::move(value);
    save();
}

void PreferencesFile::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // An absent key returns before save(), so nothing is written and nothing is thrown, even when
    // writing is off.
    if (values_.erase(std::string(key)) == 0) return;
    save();
}

}  // namespace nalvo
