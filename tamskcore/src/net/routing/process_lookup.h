#pragma once

#include "net/routing/metadata.h"

#include <optional>

namespace tamsk::net {

struct ProcessInfo
{
    std::string name; // executable file name
    std::string path; // executable path
    std::uint32_t uid = 0;
};

// The local process that owns the client end of a connection to one of our listeners, found from the
// socket tables of /proc on Linux. Costs a scan of the processes' descriptors, so callers look it up only
// when a rule asks. nullopt elsewhere, for remote clients, and when the owner cannot be seen.
std::optional<ProcessInfo> findProcess(Network network, const asio::ip::address &sourceIp, std::uint16_t sourcePort);

} // namespace tamsk::net
