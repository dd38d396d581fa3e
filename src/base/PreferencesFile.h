#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nalvo {

// The user-defaults store: one JSON object keyed by the "nalvo." keys. Read once
// when opened; every change is written at once, atomically (temp file, fsync,
// rename), so a crash leaves either the old or the new file.
//
// A file that does not parse, or nests deeper than kMaxDepth, is kept aside
// (renamed with a ".corrupt-<time>" suffix) and the preferences start empty. Only
// a missing file is created: a path that exists but cannot be read (no permission,
// a folder, a broken link) is logged and left alone, and changes stay in memory.
class PreferencesFile {
public:
    // Whether a key is absent, holds a value of another kind, or holds the kind asked for.
    enum class Status { absent, wrongKind, present };

    template <class T>
    struct Read {
        Status status = Status::absent;
        std::optional<T> value;

        bool isAbsent() const { return status == Status::absent; }
        bool isWrongKind() const { return status == Status::wrongKind; }
        // The value when present, else the fallback.
        T valueOr(T fallback) const { return value ? *value : std::move(fallback); }
    };

    // Deeper than any stored value needs (the top object, a dictionary, a list); a
    // deeper file is refused before parsing, so nothing recurses that deep.
    static constexpr int kMaxDepth = 16;

    explicit PreferencesFile(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    // The path the unreadable file was moved to when opening, if it was.
    const std::optional<std::filesystem::path>& setAsidePath() const { return setAside_; }

    bool contains(std::string_view key) const;
    std::optional<nlohmann::json> value(std::string_view key) const;

    Read<bool> readBool(std::string_view key) const;
    // Integers only; a fractional number is the wrong kind.
    Read<std::int64_t> readInteger(std::string_view key) const;
    // Any number.
    Read<double> readDouble(std::string_view key) const;
    Read<std::string> readString(std::string_view key) const;

    // Writes through to the file. Throws std::filesystem::filesystem_error when the
    // file cannot be written or was left alone when opening; the value in memory is
    // kept either way.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

private:
    void load();
    void setAside(std::string_view why);
    void refuse(const std::string& why);
    void save() const;

    std::filesystem::path file_;
    std::optional<std::filesystem::path> setAside_;
    bool writable_ = true;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace nalvo
