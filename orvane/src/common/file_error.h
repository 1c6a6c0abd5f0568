#pragma once

#include <QString>

#include <stdexcept>

// A file-system operation that failed: the path it was about and the platform's reason, unchanged.
class FileError : public std::runtime_error
{
public:
    FileError(const QString &path, const QString &reason);

    QString path() const
    {
        return m_path;
    }

    QString reason() const
    {
        return m_reason;
    }

private:
    QString m_path;
    QString m_reason;
};
