/*
 * Formats a file's size and age into one description line.
 */
#include "models/file_info.h"

#include "common/num_ext.h"

QString FileInfoExt::desc(const FileInfo &info, const DateTimeExtension::LastUpdateTexts &texts, const QDateTime &now)
{
    // The byte count is converted to double for the traffic formatter.
    return NumExt::traffic(double(info.size)).show() + QStringLiteral("  ·  ") +
           DateTimeExtension::lastUpdateTimeDesc(info.lastModified, texts, now);
}

ORVANE_RECORD_DEFINE(FileInfo)
