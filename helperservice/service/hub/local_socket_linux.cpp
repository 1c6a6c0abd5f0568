/*
 * Creates the listening Unix-domain stream socket. It checks that the path fits in sun_path, makes
 * or checks the parent directory, and removes a stale socket. It then binds, opens the socket to
 * every user with mode 0666, and listens with a backlog of 128. Each failing step becomes a text
 * naming that step, the path and the errno message; the descriptor is returned only when all steps
 * succeed.
 */
#include "local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace helper::hub {

namespace {

std::string failure(const std::string &what, const std::filesystem::path &path, int error)
{
    return what + " " + path.string() + ": " + std::strerror(error);
}

std::string prepareDirectory(const std::filesystem::path &directory)
{
    // An existing directory is accepted here and then checked below in the same way as a new one.
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
        return failure("cannot make the directory", directory, errno);
    struct stat status
    {
    };
    if (::lstat(directory.c_str(), &status) != 0)
        return failure("cannot inspect the directory", directory, errno);
    // lstat does not follow links, so a symlink in place of the directory fails S_ISDIR.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the directory " + directory.string() + " must belong to the service and be writable by it alone";
    return {};
}

std::string removeLeftover(const std::filesystem::path &path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : failure("cannot inspect", path, errno);
    if (!S_ISSOCK(status.st_mode))
        return path.string() + " exists and is not a socket";
    if (::unlink(path.c_str()) != 0)
        return failure("cannot remove the old socket", path, errno);
    return {};
}

} // namespace

std::variant<int, std::string> listenOnLocalSocket(const std::filesystem::path &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Refusing a path of sizeof sun_path bytes or more keeps at least one zero byte after the
    // copy, since the address starts zeroed.
    if (path.string().size() >= sizeof address.sun_path)
        return path.string() + " is too long for a socket's path";
    std::memcpy(address.sun_path, path.c_str(), path.string().size());
    if (std::string error = prepareDirectory(path.parent_path()); !error.empty())
        return error;
    if (std::string error = removeLeftover(path); !error.empty())
        return error;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure("cannot open a socket for", path, errno);
    const auto fail = [fd](std::string text) -> std::variant<int, std::string> {
        ::close(fd);
        return text;
    };
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail(failure("cannot bind", path, errno));
    // bind creates the socket file with the process umask applied, so the mode is set afterwards.
    if (::chmod(path.c_str(), 0666) != 0)
        return fail(failure("cannot set the mode of", path, errno));
    if (::listen(fd, 128) != 0)
        return fail(failure("cannot listen on", path, errno));
    return fd;
}

} // namespace helper::hub
