/*
 * Builds the data plane this executable runs: each call returns a new NetDataPlane over the given
 * host.
 */
#include "data_plane/data_plane.h"
#include "data_plane/net_data_plane.h"

namespace tamsk::data_plane {

std::unique_ptr<DataPlane> createDefaultDataPlane(const DataPlaneHost &host)
{
    return std::make_unique<NetDataPlane>(host);
}

} // namespace tamsk::data_plane
