#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>

namespace tamsk::net {

// For log lines that every connection or datagram would repeat: written once per key (a rule and a line, a
// nameserver and a reason). Past 1,024 keys it forgets them all, so that a long run with changing profiles
// stays bounded. Thread-safe.
class OncePerKey
{
public:
    // True the first time `key` comes.
    bool first(const std::string &key);

private:
    static constexpr std::size_t maxKeys = 1024;

    std::mutex mutex_;
    std::set<std::string> seen_;
};

} // namespace tamsk::net
