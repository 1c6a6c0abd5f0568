#pragma once

#include "data_plane/data_plane.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamsk::app {

struct CoreOptions
{
    std::uint16_t port = 0;                    // the application's link port on 127.0.0.1
    std::optional<std::string> linkSecret;     // presented in the first line when set
    std::optional<std::string> homeRoot;       // where the home directory must lie, when set
    data_plane::DataPlaneFactory dataPlaneFactory; // builds the data plane on the core's event loop
};

// Runs the core until the application closes the link; the process's exit code.
int runCore(const CoreOptions &options);

} // namespace tamsk::app
