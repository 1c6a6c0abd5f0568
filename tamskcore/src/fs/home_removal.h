#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsk::fs {

// Deletes the file, or the directory with everything in it, that `requested` names inside `home`
// (relative paths are taken from `home`). Refuses paths outside `home`, `home` itself, and any path
// that passes through or ends in a symbolic link: the walk opens each directory without following
// links, so a link planted inside `home` cannot redirect the deletion elsewhere. Links met inside a
// deleted directory are removed as links, never followed. A path that does not exist counts as
// deleted.
Result<void> removeInsideHome(const std::filesystem::path &home, std::string_view requested);

} // namespace tamsk::fs
