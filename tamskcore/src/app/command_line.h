#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsk::app {

// The one argument: the application's link port, decimal, 1 to 65535.
std::optional<std::uint16_t> parsePortArgument(int argc, char **argv);

// The link secret from the environment variable TAMSK_LINK_SECRET, removed from the environment once
// read so that nothing the core starts inherits it. Nothing when it is unset or empty.
std::optional<std::string> takeLinkSecret();

} // namespace tamsk::app
