/*
 * Builds the default data plane: a NetDataPlane over the given host.
 */
#include "engine/data_plane.h"
#include "engine/net_data_plane.h"

namespace tamsk::engine {

std::unique_ptr<DataPlane> createDefaultDataPlane(const DataPlaneHost &host)
{
    return std::make_unique<NetDataPlane>(host);
}

} // namespace tamsk::engine
