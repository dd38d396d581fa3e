/*
 * Asks the Linux kernel about processes, through /proc and the null signal.
 */
#include "support/ProcessWatch.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace nalvo::test {

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    // The kernel gives the figure in kB: "VmRSS: 2048 kB" yields 2097152.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// Signal 0 delivers nothing and only checks. EPERM means that the process exists under another
// user, so just ESRCH counts as gone.
bool processExists(int process) { return ::kill(process, 0) == 0 || errno != ESRCH; }

bool processRunning(int process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the name, which is in parentheses and may hold anything.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace nalvo::test
