#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamsk::fs {

// Whether `candidate` lies strictly inside `base`, comparing the normalised paths component by component
// (no file system access, no symbolic link resolution).
bool isStrictlyInside(const std::filesystem::path &candidate, const std::filesystem::path &base);

// `path` taken relative to `home` when it is relative, then normalised. Nothing when the result leaves
// `home` (a ".." that climbs out, or an absolute path elsewhere).
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path &home,
                                                   const std::filesystem::path &path);

} // namespace tamsk::fs
