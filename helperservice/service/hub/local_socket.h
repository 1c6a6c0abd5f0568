#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace helper::hub {

// Linux: the socket of the privileged routes. The kernel tells who connected to it (SO_PEERCRED), which no
// relay of TCP can fake. Makes the socket's directory when missing (0755) and requires it to belong to the
// service and be writable by it alone, so that the socket found there is the service's own: a leftover
// socket of an earlier run is replaced, any other file is refused. The socket is bound with mode 0660 and the
// group `group` (0600 when no such group exists) before it listens, so no one else can connect in between.
// Returns the listening descriptor, or the cause of the failure.
std::variant<int, std::string> listenOnLocalSocket(const std::filesystem::path &path, const std::string &group);

} // namespace helper::hub
