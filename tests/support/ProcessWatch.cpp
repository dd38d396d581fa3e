#include "support/ProcessWatch.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace nalvo::test {

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

bool processExists(int process) { return ::kill(process, 0) == 0 || errno != ESRCH; }

}  // namespace nalvo::test
