/*
 * Holds the single-instance lock on Windows with LockFileEx on a file handle, which the returned
 * object owns.
 */
#include "platform/instance_lock.h"

#include <windows.h>

namespace platform {

namespace {

class FileInstanceLock final : public InstanceLock
{
public:
    explicit FileInstanceLock(HANDLE file) : m_file(file) {}
    ~FileInstanceLock() override
    {
        // Closing the handle releases the lock.
        CloseHandle(m_file);
    }

private:
    HANDLE m_file;
};

} // namespace

std::unique_ptr<InstanceLock> tryLockFile(const QString &path)
{
    // OPEN_ALWAYS creates the file when missing. The share flags let other processes open it, so
    // the lock, not the open, decides who wins.
    const HANDLE file =
        CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    OVERLAPPED whole = {};
    // Offset 0 with MAXDWORD in both length words covers the whole range, past the file's end.
    // Failing immediately means a held lock never blocks.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<FileInstanceLock>(file);
}

} // namespace platform
