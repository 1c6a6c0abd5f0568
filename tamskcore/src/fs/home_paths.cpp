/*
 * Decides lexically, with no file system access, whether one path lies under another, and builds
 * paths under a home directory that cannot climb out of it.
 */
#include "fs/home_paths.h"

namespace tamsk::fs {
namespace {

std::filesystem::path normalised(const std::filesystem::path &path)
{
    auto normal = path.lexically_normal();
    // "a/b/" and "a/b" are the same directory.
    if (!normal.empty() && !normal.has_filename() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

} // namespace

bool isStrictlyInside(const std::filesystem::path &candidate, const std::filesystem::path &base)
{
    const auto c = normalised(candidate);
    const auto b = normalised(base);
    auto ci = c.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ci) {
        if (ci == c.end() || *ci != *bi)
            return false;
    }
    // Equal paths stop here, so a base never counts as strictly inside itself: "/h" against "/h"
    // is false.
    if (ci == c.end())
        return false;
    for (; ci != c.end(); ++ci)
        if (*ci == "..")
            return false;
    return true;
}

std::optional<std::filesystem::path> resolveInside(const std::filesystem::path &home, const std::filesystem::path &path)
{
    // A relative path is joined to home before normalising: home "/h" and "x/../y" give "/h/y",
    // which is inside; "../z" gives "/z", which is not.
    const auto full = normalised(path.is_absolute() ? path : home / path);
    if (!isStrictlyInside(full, home))
        return std::nullopt;
    return full;
}

} // namespace tamsk::fs
