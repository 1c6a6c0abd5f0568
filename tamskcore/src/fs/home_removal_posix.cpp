/*
 * Deletes a path under the home directory by moving from one open directory descriptor to the next
 * with openat and O_NOFOLLOW, rather than handing whole path strings to the system.
 * removeInsideHome checks the request, opens home, descends through each component but the last,
 * then unlinks the final entry or passes a directory to removeTree. removeTree recurses
 * depth-first, examining every entry with fstatat without following links. Descriptor owns each
 * descriptor, so every early return closes it. Failures become messages naming the request through
 * cannotDelete, and an entry already gone counts as deleted.
 */
#include "fs/home_removal.h"

#include "common/home_paths.h"
#include "common/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace tamsk::fs {
namespace {

// The requested directory is depth 0. Each level keeps its descriptor open while it recurses, so
// this bound also limits how many descriptors one deletion holds.
constexpr int maxTreeDepth = 64;

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    // The source is left at -1, so only one owner closes the descriptor; the descent in
    // removeInsideHome relies on move assignment closing the previous level.
    Descriptor(Descriptor &&other) noexcept : fd_(other.fd_)
    {
        other.fd_ = -1;
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const
    {
        return fd_;
    }

private:
    int fd_;
};

Fault cannotDelete(std::string_view requested, std::string_view why)
{
    return failure("cannot delete " + inQuotes(requested) + ": " + std::string(why));
}

// O_NOFOLLOW makes the open fail on a symbolic link instead of following it, and O_DIRECTORY makes
// it fail on anything that is not a directory.
int openDirectoryNoFollow(int parent, const char *name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Result<void> removeTree(int parent, const std::string &name, int depth, std::string_view requested)
{
    if (depth > maxTreeDepth)
        return cannotDelete(requested, "the directory tree is too deep");
    Descriptor directory(openDirectoryNoFollow(parent, name.c_str()));
    if (directory.get() < 0)
        return cannotDelete(requested, std::strerror(errno));
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate, and `directory` stays open for the fstatat and unlinkat calls below.
    const int listFd = ::dup(directory.get());
    if (listFd < 0)
        return cannotDelete(requested, std::strerror(errno));
    DIR *listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return cannotDelete(requested, std::strerror(errno));
    }
    // Names are gathered and the listing closed before anything is deleted, so deletions do not
    // disturb readdir and no DIR stays open during the recursion.
    std::vector<std::string> entries;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            entries.emplace_back(entryName);
    }
    ::closedir(listing);

    for (const auto &entry : entries) {
        struct stat info
        {
        };
        // With AT_SYMLINK_NOFOLLOW a link is reported as itself, so a link to a directory goes to
        // the unlink branch and only the link goes; ENOENT means the entry vanished after the
        // listing.
        if (::fstatat(directory.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return cannotDelete(requested, std::strerror(errno));
        }
        if (S_ISDIR(info.st_mode)) {
            if (auto removed = removeTree(directory.get(), entry, depth + 1, requested); !removed)
                return removed;
        } else if (::unlinkat(directory.get(), entry.c_str(), 0) != 0 && errno != ENOENT) {
            return cannotDelete(requested, std::strerror(errno));
        }
    }
    // The directory itself is removed last, through its parent, once it has been emptied.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return cannotDelete(requested, std::strerror(errno));
    return {};
}

} // namespace

Result<void> removeInsideHome(const std::filesystem::path &home, std::string_view requested)
{
    if (trimmed(requested).empty())
        return failure("cannot delete: no path given");
    // The name reaches the system calls as a C string, where a NUL would silently cut it short.
    if (requested.find('\0') != std::string_view::npos)
        return cannotDelete(requested, "the path holds a NUL character");
    const std::filesystem::path given{std::string(requested)};
    const auto relative = pathBelowHome(home, given);
    if (!relative)
        return cannotDelete(requested, "it is outside the core's home directory");
    // An empty relative path means home itself, which is never deleted.
    if (relative->empty())
        return cannotDelete(requested, "that is the home directory itself");

    Descriptor directory(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return cannotDelete(requested, "cannot open the home directory: " + std::string(std::strerror(errno)));
    std::vector<std::string> parts;
    for (const auto &part : *relative)
        parts.push_back(part.string());

    // For "logs/old/a.txt" this opens "logs" and then "old", leaving "a.txt" to the checks below.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = openDirectoryNoFollow(directory.get(), parts[i].c_str());
        // ENOENT means the path is not there; for any other error, fstatat tells a symbolic link
        // apart so the message can say why.
        if (next < 0) {
            if (errno == ENOENT)
                return {}; // nothing there to delete
            struct stat info
            {
            };
            if (::fstatat(directory.get(), parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                return cannotDelete(requested, inQuotes(parts[i]) + " is a symbolic link, which is not followed");
            return cannotDelete(requested, inQuotes(parts[i]) + ": " + std::strerror(errno));
        }
        directory = Descriptor(next);
    }

    const auto &name = parts.back();
    struct stat info
    {
    };
    // The last component is examined without following it, so a link in the final place is refused
    // rather than deleted.
    if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<void>{} : Result<void>(cannotDelete(requested, std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return cannotDelete(requested, "it is a symbolic link, which is not followed");
    if (S_ISDIR(info.st_mode))
        return removeTree(directory.get(), name, 0, requested);
    if (::unlinkat(directory.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return cannotDelete(requested, std::strerror(errno));
    return {};
}

} // namespace tamsk::fs
