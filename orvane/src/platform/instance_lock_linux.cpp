/*
 * Holds the single-instance lock on Linux with flock on a file descriptor, which the returned
 * object owns.
 */
#include "platform/instance_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

class FlockInstanceLock final : public InstanceLock
{
public:
    explicit FlockInstanceLock(int fd) : m_fd(fd) {}
    // Closing the descriptor releases the flock.
    ~FlockInstanceLock() override
    {
        ::close(m_fd);
    }

private:
    int m_fd;
};

} // namespace

std::unique_ptr<InstanceLock> tryLockFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link at the path. O_CLOEXEC keeps the descriptor, and so the
    // lock, out of child processes.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockInstanceLock>(fd);
}

} // namespace platform
