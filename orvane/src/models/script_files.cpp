/*
 * Maps a script to its body file in the scripts directory and reads that file as UTF-8.
 */
#include "models/script_files.h"

#include "common/app_path.h"
#include "common/file_error.h"

#include <QFile>

QString ScriptExt::path(const Script &script)
{
    return appPath().getScriptPath(QString::number(script.id));
}

std::optional<QString> ScriptExt::content(const Script &script)
{
    QFile file(path(script));
    // A missing file is not an error and gives none. A file that exists but will not open throws
    // instead.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file.fileName(), file.errorString());
    return QString::fromUtf8(file.readAll());
}
