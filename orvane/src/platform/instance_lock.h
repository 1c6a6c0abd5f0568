#pragma once

#include <QString>

#include <memory>

namespace platform {

// An exclusive lock on a file, held until the object goes away or the process ends. The operating system drops
// the lock of a process that died, so a lock file left behind by a crash never blocks the next start.
class InstanceLock
{
public:
    virtual ~InstanceLock() = default;
};

// Creates the file when missing (user-only), opens it and locks it without waiting. None when another process
// holds the lock or the file cannot be created or opened (instance_lock_linux.cpp / _windows.cpp).
std::unique_ptr<InstanceLock> tryLockFile(const QString &path);

} // namespace platform
