#pragma once

#include <string>

namespace nalvo::ui {

// Which program the desktop opens mail links with (GIO's x-scheme-handler/mailto
// association). Main thread.
class DefaultMailProgram {
public:
    explicit DefaultMailProgram(std::string desktopID = "com.orvendalim.Nalvo.desktop");

    bool isDefault() const;
    // Asks the desktop to make ours the handler. A failure is logged, never shown:
    // reading again tells whether it worked.
    void makeDefault() const;

private:
    std::string desktopID_;
};

}  // namespace nalvo::ui
