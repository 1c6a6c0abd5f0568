#pragma once

#include <filesystem>
#include <optional>

namespace helper::test {

// The running test binary: the caller the hub under test expects.
std::filesystem::path currentExecutable();

#ifndef _WIN32
// The first folder on the way to `path` that users other than its owner may not enter (a checkout in a private
// home folder), if any.
std::optional<std::filesystem::path> folderClosedToOthers(const std::filesystem::path &path);

// A copy of `program` in `folder` that every user may read and run: what a test runs as another user cannot lie
// in the build tree, which may sit in such a closed folder.
std::filesystem::path copyRunnableByAll(const std::filesystem::path &program, const std::filesystem::path &folder);
#endif

} // namespace helper::test
