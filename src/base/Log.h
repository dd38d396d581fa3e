#pragma once

#include <functional>
#include <string>
#include <string_view>

// Structured logging to the system journal (GLib), domain "com.orvendalim.Nalvo",
// with a CATEGORY field per area ("gmail", "sync", ...). Never pass a token,
// authorization code, client secret or message body in a line.
namespace nalvo::log {

inline constexpr std::string_view kDomain = "com.orvendalim.Nalvo";

enum class Level { Debug, Info, Default, Error };

struct Line {
    Level level;
    std::string category;
    std::string message;
};

void write(Level level, std::string_view category, std::string_view message);

inline void debug(std::string_view category, std::string_view message) { write(Level::Debug, category, message); }
inline void info(std::string_view category, std::string_view message) { write(Level::Info, category, message); }
inline void notice(std::string_view category, std::string_view message) { write(Level::Default, category, message); }
inline void error(std::string_view category, std::string_view message) { write(Level::Error, category, message); }

// Routes our lines to a sink instead of the journal (tests). Thread-safe; pass an
// empty function to restore the journal.
using Sink = std::function<void(const Line&)>;
void setSink(Sink sink);

}  // namespace nalvo::log
