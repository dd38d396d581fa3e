#include "base/PreferencesFile.h"

#include "base/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace nalvo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void writeAll(int fd, const std::string& text, const fs::path& path) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot write preferences", path);
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

PreferencesFile::PreferencesFile(fs::path file) : file_(std::move(file)) { load(); }

void PreferencesFile::load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;  // no file yet: empty preferences
    std::stringstream buffer;
    buffer << in.rdbuf();
    in.close();

    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }

    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    fs::path aside = file_;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code error;
    fs::rename(file_, aside, error);
    if (error) {
        log::error("preferences", "preferences file unreadable and could not be set aside: " + error.message());
        // The bad file stays where it is; writing would overwrite it unread, so refuse to.
        writable_ = false;
        return;
    }
    setAside_ = aside;
    log::error("preferences", "preferences file unreadable, moved to " + aside.string());
}

void PreferencesFile::save() const {
    if (!writable_)
        throw fs::filesystem_error("preferences file is unreadable and was not set aside", file_,
                                   std::make_error_code(std::errc::operation_not_permitted));
    fs::create_directories(file_.parent_path());
    const std::string text = values_.dump(2) + "\n";
    fs::path temp = file_;
    temp += ".tmp-XXXXXX";
    std::string pattern = temp.string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throwErrno("cannot create preferences temp file", temp);
    try {
        writeAll(fd, text, pattern);
        if (fsync(fd) != 0) throwErrno("cannot flush preferences", pattern);
    } catch (...) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(pattern.c_str(), file_.c_str()) != 0) {
        const int saved = errno;
        ::unlink(pattern.c_str());
        errno = saved;
        throwErrno("cannot replace preferences", file_);
    }
    // Make the rename itself durable.
    const int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

bool PreferencesFile::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<nlohmann::json> PreferencesFile::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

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
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return {Status::wrongKind, std::nullopt};
        return {Status::present, static_cast<std::int64_t>(v->get<std::uint64_t>())};
    }
    if (v->is_number_integer()) return {Status::present, v->get<std::int64_t>()};
    return {Status::wrongKind, std::nullopt};
}

PreferencesFile::Read<double> PreferencesFile::readDouble(std::string_view key) const {
    auto v = value(key);
    if (!v) return {};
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
    values_[std::string(key)] = std::move(value);
    save();
}

void PreferencesFile::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(std::string(key)) == 0) return;
    save();
}

}  // namespace nalvo
