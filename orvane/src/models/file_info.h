#pragma once

// Size and change time of a file (the geo-data files).

#include "common/datetime_ext.h"
#include "models/record.h"

#include <QDateTime>
#include <QString>

struct FileInfo
{
    qint64 size = 0; // bytes
    QDateTime lastModified;

    ORVANE_RECORD(FileInfo, ORVANE_FIELD(size), ORVANE_FIELD(lastModified))
};

namespace FileInfoExt {
// "1.5MB  ·  <age>": the size as a traffic amount, then how long ago the file changed in the catalogue's words.
QString desc(const FileInfo &info, const DateTimeExtension::LastUpdateTexts &texts,
             const QDateTime &now = QDateTime::currentDateTime());
} // namespace FileInfoExt
