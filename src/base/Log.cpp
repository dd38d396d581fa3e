/*
 * Hands a line to the sink when one is set and otherwise to GLib's structured log, with one mutex
 * guarding the sink.
 */
#include "base/Log.h"

#include <glib.h>

#include <mutex>

namespace nalvo::log {

namespace {

std::mutex sinkMutex;
Sink currentSink;

GLogLevelFlags glibLevel(Level level) {
    switch (level) {
    case Level::Debug: return G_LOG_LEVEL_DEBUG;
    case Level::Info: return G_LOG_LEVEL_INFO;
    case Level::Default: return G_LOG_LEVEL_MESSAGE;
    case Level::Error: return G_LOG_LEVEL_WARNING;  // G_LOG_LEVEL_ERROR would abort
    }
    return G_LOG_LEVEL_MESSAGE;
}

}  // namespace

void write(Level level, std::string_view category, std::string_view message) {
    {
        std::lock_guard lock(sinkMutex);
        if (currentSink) {
            // The sink runs with the lock held, so lines reach it one at a time, and it must not
            // call write or setSink itself.
            currentSink(Line{level, std::string(category), std::string(message)});
            return;
        }
    }
    // A length of -1 makes GLib read up to a NUL, which a string_view does not promise, hence the
    // copies.
    const std::string domain(kDomain);
    const std::string categoryText(category);
    const std::string messageText(message);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", domain.c_str(), -1},
        {"CATEGORY", categoryText.c_str(), -1},
        {"MESSAGE", messageText.c_str(), -1},
    };
    g_log_structured_array(glibLevel(level), fields, G_N_ELEMENTS(fields));
}

void setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
}

}  // namespace nalvo::log
