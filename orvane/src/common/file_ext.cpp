#include "common/file_ext.h"

#include "common/file_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringList>

namespace {
constexpr QFile::Permissions userOnlyDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions userOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr qint64 copyChunk = 1 << 16;

void ensureParentDir(const QString &path)
{
    FileExt::ensureDir(QFileInfo(path).absolutePath());
}

// The failure of writing `size` bytes as the content of `file`. The platform's reasons for a full volume differ;
// a volume without room for the content and one block more is taken for one.
FileError writeFailure(const QSaveFile &file, qint64 size)
{
    const QStorageInfo volume(QFileInfo(file.fileName()).absolutePath());
    const bool diskFull = volume.isValid() && volume.bytesAvailable() < size + volume.blockSize();
    return FileError(file.fileName(), file.errorString(), diskFull);
}

// Opens a save file for `path` that will hold `size` bytes; a file that does not exist yet is created user-only.
void openSaveFile(QSaveFile &file, qint64 size)
{
    const bool existed = QFileInfo::exists(file.fileName());
    if (!file.open(QIODevice::WriteOnly))
        throw writeFailure(file, size);
    if (!existed && !file.setPermissions(userOnlyFile))
        throw FileError(file.fileName(), file.errorString());
}

void write(QSaveFile &file, const char *data, qint64 size, qint64 total)
{
    if (file.write(data, size) != size)
        throw writeFailure(file, total);
}

// Renames the complete file over the target. The buffered tail is written first and checked: commit() does not
// look at a failure of that last write, and would put a cut-off file in place of the old one.
void commit(QSaveFile &file, qint64 total)
{
    if (!file.flush() || !file.commit())
        throw writeFailure(file, total);
}
} // namespace

namespace FileExt {
void ensureDir(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString current = absolute;
    while (!QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    if (QFileInfo(current).exists() && !QFileInfo(current).isDir())
        throw FileError(current, QStringLiteral("Not a directory"));
    for (const QString &dir : std::as_const(missing)) {
        // Another process may create it meanwhile; only a directory that still is not there is a failure.
        if (!QDir().mkdir(dir, userOnlyDir) && !QFileInfo(dir).isDir())
            throw FileError(dir, QStringLiteral("Cannot create directory"));
    }
}

QString safeWriteAsBytes(const QString &path, const QByteArray &bytes)
{
    ensureParentDir(path);
    QSaveFile file(path);
    openSaveFile(file, bytes.size());
    write(file, bytes.constData(), bytes.size(), bytes.size());
    commit(file, bytes.size());
    return path;
}

QString safeWriteAsString(const QString &path, const QString &text)
{
    return safeWriteAsBytes(path, text.toUtf8());
}

void safeCopy(const QString &path, const QString &destination)
{
    QFile source(path);
    if (!source.exists()) {
        safeWriteAsBytes(path, {});
        return;
    }
    if (!source.open(QIODevice::ReadOnly))
        throw FileError(path, source.errorString());
    ensureParentDir(destination);
    const qint64 total = source.size();
    QSaveFile target(destination);
    openSaveFile(target, total);
    QByteArray chunk;
    while (!(chunk = source.read(copyChunk)).isEmpty())
        write(target, chunk.constData(), chunk.size(), total);
    if (source.error() != QFile::NoError)
        throw FileError(path, source.errorString());
    commit(target, total);
}
} // namespace FileExt

namespace FileSystemEntityExt {
void safeDelete(const QString &path, bool recursive)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        const bool removed = recursive ? dir.removeRecursively() : QDir().rmdir(path);
        if (!removed)
            throw FileError(path, QStringLiteral("Cannot delete directory"));
        return;
    }
    QFile file(path);
    if (!file.remove())
        throw FileError(path, file.errorString());
}
} // namespace FileSystemEntityExt
