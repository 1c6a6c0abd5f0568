#pragma once

// Desktop entries (the freedesktop.org .desktop files) as far as the Linux side of our layer writes them: the
// URL-scheme handler and the autostart entry.

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

// The keys of the "[Desktop Entry]" group of a file; empty when the file is missing or unreadable.
QMap<QString, QString> readDesktopEntry(const QString &path);

// Writes "[Desktop Entry]" with the keys in the given order, atomically, user-readable. False on failure.
bool writeDesktopEntry(const QString &path, const QList<QPair<QString, QString>> &keys);

// The Exec value that runs `program` with the given arguments: every part quoted and escaped as the format asks,
// so a path with blanks or quotes stays one argument. Field codes such as "%u" go unquoted.
QString desktopExecLine(const QString &program, const QStringList &fieldCodes = {});

} // namespace platform
