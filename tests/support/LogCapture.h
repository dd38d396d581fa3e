#pragma once

#include "base/Log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::test {

// Captures every log line written while it lives (from any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<log::Line> lines() const;
    // True when any captured line (message or category) contains the text.
    bool contains(std::string_view text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<log::Line> lines_;
};

}  // namespace nalvo::test
