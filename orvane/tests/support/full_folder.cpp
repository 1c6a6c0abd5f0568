#include "support/full_folder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace {
const QString fillerName = QStringLiteral(".filler");
constexpr char tmpfsOptions[] = "size=256k,mode=0700";

QString lastError(const char *step)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Moves the calling thread into a mount namespace of its own, once; mounts made there stay out of the host's.
QString privateMountNamespace()
{
    static const QString failure = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return lastError("unshare");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return lastError("private mounts");
        return QString();
    }();
    return failure;
}
} // namespace

FullFolder::FullFolder()
{
    if (!m_mountPoint.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    m_failure = privateMountNamespace();
    if (m_failure.isEmpty() && ::mount("tmpfs", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs",
                                       MS_NOSUID | MS_NODEV, tmpfsOptions) != 0)
        m_failure = lastError("mount tmpfs");
}

FullFolder::~FullFolder()
{
    if (isMounted())
        ::umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
}

bool FullFolder::isMounted() const
{
    return m_failure.isEmpty();
}

QString FullFolder::whyNotMounted() const
{
    return m_failure;
}

QString FullFolder::filePath(const QString &relativePath) const
{
    return QDir(m_mountPoint.path()).filePath(relativePath);
}

void FullFolder::fill()
{
    QFile filler(filePath(fillerName));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, '\0');
    // A few hundred KB: the loop ends at the first short write, well within its bound.
    for (int i = 0; i < 1024 && filler.write(block) == block.size(); ++i) {
    }
    // The last page may still take a few bytes.
    for (int i = 0; i < 4096 && filler.write("x", 1) == 1; ++i) {
    }
}

void FullFolder::release()
{
    QFile::remove(filePath(fillerName));
}
