#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace helper::hub {

// The last output lines of the cores started by the service, oldest first. It spans the restarts of one
// user's core and is cleared when another user starts one. Each entry is one line with a line feed appended.
class LogRing
{
public:
    static constexpr std::size_t capacity = 100;

    void push(std::string_view line);
    void clear();
    // The entries joined by "\n": consecutive lines are separated by an empty line and the text ends in
    // a single "\n"; an empty ring gives the empty text.
    std::string joined() const;
    std::vector<std::string> entries() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

} // namespace helper::hub
