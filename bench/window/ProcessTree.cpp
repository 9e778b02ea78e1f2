/*
 * Reads the monotonic clock and adds up the memory of a process tree from the text files under
 * /proc. One pass over /proc files each process under its parent; a walk from the root then reads
 * the sizes of each process it reaches. The tree is thus a snapshot: a helper started after the
 * pass is not in it.
 */
#include "bench/window/ProcessTree.h"

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quenmark::bench {

namespace {

// The parent of `pid` from /proc/pid/stat, or -1. The command name may hold
// spaces and parentheses, so the fields are counted from its last ')'.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // For "42 (a) b) S 7" the rest is " S 7", so the state is S and the parent 7.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return rest ? parent : -1;
}

// The value in kB of `key` ("VmHWM:") in a /proc status-like file, or 0.
long Field(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    // The key's colon keeps "Pss:" from matching "Pss_Anon:"; stol skips the padding and stops
    // before " kB".
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

} // namespace

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TreeMemory MeasureTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Only wholly numeric names are processes: "self" gives 0, and "12x" stops at the x.
            if (pid > 0 && *end == '\0')
                children.emplace(ParentOf(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    TreeMemory sum;
    // Depth-first from the root; the order does not matter to the sums.
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const std::string dir = "/proc/" + std::to_string(pid);
        sum.hwmKiB += Field(dir + "/status", "VmHWM:");
        sum.rssKiB += Field(dir + "/status", "VmRSS:");
        sum.pssKiB += Field(dir + "/smaps_rollup", "Pss:");
        ++sum.processes;
        const auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it)
            pending.push_back(it->second);
    }
    return sum;
}

} // namespace quenmark::bench
