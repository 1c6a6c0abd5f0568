/*
 * Gives each test a folder of its own under the system's temporary path, removed with the object;
 * paths resolve inside it, writes create parent folders and end the program on failure, and reads
 * give empty bytes when the file cannot be opened.
 */
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// QTemporaryDir replaces the trailing XXXXXX with random characters, so tests running at once get
// distinct folders.
TempFolder::TempFolder() : m_dir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX")) {}

bool TempFolder::isValid() const
{
    return m_dir.isValid();
}

QString TempFolder::path() const
{
    return m_dir.path();
}

QString TempFolder::filePath(const QString &relativePath) const
{
    return m_dir.filePath(relativePath);
}

QString TempFolder::write(const QString &relativePath, const QByteArray &content) const
{
    const QString path = filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, so a test never goes on with a missing or partial
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray TempFolder::read(const QString &relativePath) const
{
    QFile file(filePath(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
