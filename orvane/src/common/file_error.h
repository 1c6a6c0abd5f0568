#pragma once

#include <QString>

#include <stdexcept>

// A file-system operation that failed: the path it was about and the platform's reason, unchanged. `diskFull`
// when the volume had no room left for what was written, so that the user can be told to free some.
class FileError : public std::runtime_error
{
public:
    FileError(const QString &path, const QString &reason, bool diskFull = false);

    QString path() const
    {
        return m_path;
    }

    QString reason() const
    {
        return m_reason;
    }

    bool diskFull() const
    {
        return m_diskFull;
    }

private:
    QString m_path;
    QString m_reason;
    bool m_diskFull;
};
