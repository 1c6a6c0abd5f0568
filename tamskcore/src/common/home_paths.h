#pragma once

#include <filesystem>
#include <optional>

namespace tamsk::fs {

// Where a path lies below the home directory: `path` is taken relative to `home` when it is relative and
// normalised ("." and ".." resolved by name); the answer is its relative path below `home` (or below the home
// directory with its own symbolic links resolved, through which the application may name it), empty for the
// home directory itself. Nothing when it lies elsewhere. No link below the home directory is followed: callers
// that open the path walk it with O_NOFOLLOW themselves.
std::optional<std::filesystem::path> pathBelowHome(const std::filesystem::path &home,
                                                   const std::filesystem::path &path);

// The file `path` names inside `home`, with every symbolic link resolved, so that a link planted in the
// home directory cannot lead a reader or writer elsewhere. Nothing when the resolved path is not strictly
// inside the resolved home directory, or there is no home directory.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path &home,
                                                   const std::filesystem::path &path);

} // namespace tamsk::fs
