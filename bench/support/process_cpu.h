#pragma once

// CPU time of processes, for benchmarks that run beside other work: it changes far less with the machine's load
// than the time on the clock does. Linux only.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// The CPU time of every thread of a process so far, in ms (the scheduler's nanoseconds, finer than
// /proc/<pid>/stat's ticks).
inline double processCpuMs(pid_t pid)
{
    double total = 0;
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpuNs = 0;
        if (schedstat >> onCpuNs)
            total += onCpuNs / 1e6;
    }
    return total;
}

// The first child of this process with that command name.
inline std::optional<pid_t> childNamed(const std::string &name)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || line.substr(open + 1, close - open - 1) != name)
            continue;
        pid_t parent = 0;
        char state = 0;
        std::istringstream rest(line.substr(close + 1));
        if (rest >> state >> parent && parent == ::getpid())
            return static_cast<pid_t>(std::stoi(line.substr(0, open)));
    }
    return std::nullopt;
}
