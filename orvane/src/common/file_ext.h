#pragma once

#include <QByteArray>
#include <QString>

// File operations that create what is missing and tolerate what is already gone. Every file-system failure is
// thrown as FileError. Directories created here are user-only (0700); files are replaced atomically (written beside
// the target, flushed to the disk and renamed over it), so a crash or a failed write (a full disk) leaves either the
// old content or the new, and a new file is user-only (0600) while a replaced one keeps its permissions.
namespace FileExt {
// Creates the directory with its missing parents.
void ensureDir(const QString &path);
// Writes the bytes as the file's whole content, creating the file and its missing parent directories.
QString safeWriteAsBytes(const QString &path, const QByteArray &bytes);
// The same with the text as UTF-8.
QString safeWriteAsString(const QString &path, const QString &text);
// Copies `path` over `destination`. A missing source is created empty and nothing is copied.
void safeCopy(const QString &path, const QString &destination);
} // namespace FileExt

namespace FileSystemEntityExt {
// Deletes the file or directory when it exists; a directory with content only when `recursive`.
void safeDelete(const QString &path, bool recursive = false);
} // namespace FileSystemEntityExt
