/*
 * Reads whole regular files under a byte cap, replaces files on POSIX by writing a scratch copy
 * beside them and renaming it, and reports a file's last write time. Failures in reading and
 * writing become FileError carrying the path and the system's reason. lastWriteTime instead
 * answers with nothing.
 */
#include "common/file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tamsk::fs {

std::string readRegularFile(const std::filesystem::path &path, std::size_t maxBytes)
{
    std::error_code error;
    // status follows symbolic links, so a link to a regular file is read, while a link to a device
    // or pipe is refused.
    const auto status = std::filesystem::status(path, error);
    if (error)
        throw FileError("cannot read " + path.string() + ": " + error.message());
    if (!std::filesystem::is_regular_file(status))
        throw FileError("cannot read " + path.string() + ": not a regular file");
    // A size known up front fails fast. When file_size fails, `error` stays set, nothing is
    // reserved, and the cap inside the loop does the check instead.
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > maxBytes)
        throw FileError("cannot read " + path.string() + ": the file is larger than " + std::to_string(maxBytes >> 20) +
                        " MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError("cannot read " + path.string() + ": " + std::strerror(errno));
    std::string content;
    if (!error)
        content.reserve(size); // read into its place once rather than grown and copied along the way
    char chunk[64 * 1024];
    // Runs while a full chunk is read or a final short read returned bytes. The cap is checked
    // after each append because the file can grow after the size check.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (content.size() > maxBytes)
            throw FileError("cannot read " + path.string() + ": the file is larger than " +
                            std::to_string(maxBytes >> 20) + " MiB");
    }
    // At the end, EOF and failbit are normal; only badbit means the read itself failed.
    if (in.bad())
        throw FileError("cannot read " + path.string() + ": read error");
    return content;
}

#ifndef _WIN32
void replaceFileAtomically(const std::filesystem::path &path, std::string_view content)
{
    std::random_device random;
    // Same directory, so the rename stays within one file system. The leading dot hides the
    // scratch file, and the random number keeps concurrent writers apart.
    const auto scratch =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp");
    // O_EXCL refuses a name that already exists, and O_NOFOLLOW refuses a link planted at the
    // scratch name.
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileError("cannot write " + path.string() + ": " + std::strerror(errno));
    const char *data = content.data();
    std::size_t left = content.size();
    int cause = 0;
    // Retries on EINTR and advances past partial writes. A write of zero bytes is taken as EIO so
    // the loop cannot spin.
    while (left > 0) {
        const auto written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            cause = written < 0 ? errno : EIO;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Flushing before the rename means the new name never points at content that has not reached
    // the disk.
    if (cause == 0 && ::fsync(fd) != 0)
        cause = errno;
    ::close(fd);
    if (cause == 0 && ::rename(scratch.c_str(), path.c_str()) != 0)
        cause = errno;
    // On any failure the scratch file is removed and the target is left as it was.
    if (cause != 0) {
        ::unlink(scratch.c_str());
        throw FileError("cannot write " + path.string() + ": " + std::strerror(cause));
    }
}
#endif

std::optional<std::chrono::system_clock::time_point> lastWriteTime(const std::filesystem::path &path)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
}

} // namespace tamsk::fs
