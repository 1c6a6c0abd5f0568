#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace helper::hub {

// Linux: the socket of the privileged routes. The kernel tells who connected to it (SO_PEERCRED), which no
// relay of TCP can fake. Makes the socket's directory when missing (0755) and requires it to belong to the
// service and be writable by it alone, so that the socket found there is the service's own: a leftover
// socket of an earlier run is replaced, any other file is refused. Every local user may connect (mode 0666):
// the hub's check of the caller decides, from the group database, so a user just added to the group is
// served before their session has the group. Returns the listening descriptor, or the cause of the failure.
std::variant<int, std::string> listenOnLocalSocket(const std::filesystem::path &path);

} // namespace helper::hub
