#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A folder of its own for one test, removed with the object.
class TempFolder
{
public:
    TempFolder();

    bool isValid() const;
    QString path() const;
    // Absolute path of `relativePath` inside the folder.
    QString filePath(const QString &relativePath) const;
    // Writes the file, creating its parent folders; returns its absolute path.
    QString write(const QString &relativePath, const QByteArray &content) const;
    // The file's content, empty when it cannot be read.
    QByteArray read(const QString &relativePath) const;

private:
    QTemporaryDir m_dir;
};
