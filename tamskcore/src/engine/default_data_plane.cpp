#include "engine/data_plane.h"
#include "engine/idle_data_plane.h"

namespace tamsk::engine {

std::unique_ptr<DataPlane> createDefaultDataPlane(const DataPlaneHost &host)
{
    return std::make_unique<IdleDataPlane>(host);
}

} // namespace tamsk::engine
