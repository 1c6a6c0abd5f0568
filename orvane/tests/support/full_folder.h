#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder on a tmpfs of a few hundred KB that the test can fill to the last byte, to see what a write does on a
// full disk. The tmpfs is mounted in a mount namespace of the calling thread's own (the writes under test run on
// that thread), so nothing outside the test sees it. Needs root; isMounted() is false elsewhere.
class FullFolder
{
public:
    FullFolder();
    ~FullFolder();
    FullFolder(const FullFolder &) = delete;
    FullFolder &operator=(const FullFolder &) = delete;

    bool isMounted() const;
    // Why the folder could not be mounted, for the skip message.
    QString whyNotMounted() const;
    QString filePath(const QString &relativePath) const;

    // Takes up every free byte with a filler file; release() gives the room back.
    void fill();
    void release();

private:
    QTemporaryDir m_mountPoint;
    QString m_failure;
};
