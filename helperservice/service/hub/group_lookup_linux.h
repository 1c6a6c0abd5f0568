#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace helper::hub {

// The id of the group of that name; nothing for the empty name or an unknown group.
std::optional<gid_t> groupNamed(const std::string &name);

} // namespace helper::hub
