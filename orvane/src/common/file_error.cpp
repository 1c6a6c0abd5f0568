/*
 * The message reads reason, colon, path, and both parts are also kept apart.
 */
#include "common/file_error.h"

FileError::FileError(const QString &path, const QString &reason, bool diskFull)
    : std::runtime_error((reason + QStringLiteral(": ") + path).toStdString()), m_path(path), m_reason(reason),
      m_diskFull(diskFull)
{
}
