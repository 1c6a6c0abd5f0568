/*
 * Decides whether a path lies below the home directory, first by name and then through resolved
 * symbolic links. Paths are normalised lexically and compared component by component in below.
 * withLinksResolved walks a path part by part and splices each link's target into the parts still
 * to be walked. pathBelowHome accepts a match against the home directory either as written or as
 * resolved. resolveInside then resolves both sides and requires the result to lie strictly inside.
 */
#include "common/home_paths.h"

#include <deque>

namespace tamsk::fs {
namespace {

// Bounds how many links one path may follow, so a cycle of links ends with nothing.
constexpr int maxLinksFollowed = 40;

// Example: "/home/u/x/../" normalises to "/home/u/", and the trailing separator is then dropped to
// give "/home/u". Root "/" stays as it is.
std::filesystem::path normalised(const std::filesystem::path &path)
{
    auto normal = path.lexically_normal();
    // "a/b/" and "a/b" are the same directory.
    if (!normal.empty() && !normal.has_filename() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// `candidate` relative to `base` when it is `base` or lies below it, compared component by component.
std::optional<std::filesystem::path> below(const std::filesystem::path &candidate, const std::filesystem::path &base)
{
    // Every base component must match exactly, so "/home/user" is not below "/home/u", unlike a
    // string prefix test.
    auto ci = candidate.begin();
    for (auto bi = base.begin(); bi != base.end(); ++bi, ++ci) {
        if (ci == candidate.end() || *ci != *bi)
            return std::nullopt;
    }
    std::filesystem::path relative;
    for (; ci != candidate.end(); ++ci) {
        // A ".." left after normalisation would climb out of `base`, so it is refused.
        if (*ci == "..")
            return std::nullopt;
        relative /= *ci;
    }
    return relative;
}

// `path` (absolute) with every symbolic link along it resolved, dangling ones too (a file created through a
// dangling link lands where it points); parts that do not exist are kept by name.
std::optional<std::filesystem::path> withLinksResolved(const std::filesystem::path &path)
{
    // A deque lets a link's target parts be pushed at the front and walked before the rest.
    std::deque<std::filesystem::path> pending(path.begin(), path.end());
    std::filesystem::path result;
    int links = 0;
    while (!pending.empty()) {
        const auto part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        // A root part resets the result, so an absolute link target restarts from the root.
        if (part == part.root_path() || part == part.root_directory()) {
            result = part;
            continue;
        }
        // ".." applies to the path resolved so far, so "link/.." goes to the parent of the link's
        // target.
        if (part == "..") {
            result = result.parent_path();
            continue;
        }
        auto next = result / part;
        std::error_code error;
        // symlink_status does not follow the link. A part that does not exist is reported with an
        // error and is not a symlink, so it is kept by name.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(next, error))) {
            result = std::move(next);
            continue;
        }
        const auto target = std::filesystem::read_symlink(next, error);
        if (error || ++links > maxLinksFollowed)
            return std::nullopt;
        // `result` has not yet been extended by the link, so a relative target is walked from the
        // link's own directory.
        pending.insert(pending.begin(), target.begin(), target.end());
    }
    return result;
}

} // namespace

std::optional<std::filesystem::path> pathBelowHome(const std::filesystem::path &home, const std::filesystem::path &path)
{
    if (home.empty())
        return std::nullopt;
    const auto base = normalised(home);
    const auto full = normalised(path.is_absolute() ? path : base / path);
    // Fast path: the path lies below the home directory by name alone.
    if (auto relative = below(full, base))
        return relative;
    // Example: home "/home/u" is a link to "/data/u"; the path "/data/u/p" fails by name but gives
    // "p" here.
    const auto real = withLinksResolved(std::filesystem::absolute(base));
    if (!real)
        return std::nullopt;
    return below(full, normalised(*real));
}

std::optional<std::filesystem::path> resolveInside(const std::filesystem::path &home, const std::filesystem::path &path)
{
    const auto relative = pathBelowHome(home, path);
    // An empty relative path is the home directory itself, which is not strictly inside it.
    if (!relative || relative->empty())
        return std::nullopt;
    const auto realHome = withLinksResolved(std::filesystem::absolute(home));
    // The home directory as written is joined with the relative part, then every link along the
    // whole path is resolved.
    const auto resolved = withLinksResolved(std::filesystem::absolute(home) / *relative);
    if (!realHome || !resolved)
        return std::nullopt;
    const auto inside = below(normalised(*resolved), normalised(*realHome));
    if (!inside || inside->empty())
        return std::nullopt;
    return normalised(*resolved);
}

} // namespace tamsk::fs
