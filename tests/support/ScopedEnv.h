#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace nalvo::test {

// Sets (or, with none, removes) an environment variable for the holder's lifetime,
// then puts back what was there: the tests of a program share one process.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* previous = g_getenv(name_.c_str())) previous_ = previous;
        set(value);
    }
    ~ScopedEnv() { set(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) {
        if (value)
            g_setenv(name_.c_str(), value->c_str(), TRUE);
        else
            g_unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace nalvo::test
