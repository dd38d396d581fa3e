/*
 * Installs itself as the log sink on construction and an empty sink on destruction; in between,
 * each line is copied under one mutex, which the readers take too, so they work on a consistent
 * list.
 */
#include "support/LogCapture.h"

namespace nalvo::test {

LogCapture::LogCapture() {
    log::setSink([this](const log::Line& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() { log::setSink({}); }

std::vector<log::Line> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.message.find(text) != std::string::npos || line.category.find(text) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace nalvo::test
