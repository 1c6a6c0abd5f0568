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

// The directory that the home directory and every file the core reads for the application must lie in,
// from TAMSK_HOME_ROOT (also removed from the environment): set by the helper service when the core runs
// with more rights than the user it serves. Nothing when unset or empty.
std::optional<std::string> takeHomeRoot();

} // namespace tamsk::app
