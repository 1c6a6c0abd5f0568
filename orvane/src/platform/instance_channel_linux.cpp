#include "platform/instance_channel.h"

#include "common/console_print.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A directory (not a link to one) of the current user that no one else may enter: a socket in it cannot have
// been placed, nor its name taken, by another user.
bool isPrivateDirectory(const QString &path)
{
    struct stat status
    {
    };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

QString instanceChannelName(const QString &applicationName)
{
    const QString socketName =
        applicationName + QStringLiteral("-") + QString::number(::geteuid()) + QStringLiteral(".sock");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateDirectory(runtime))
        return QDir(runtime).filePath(socketName);
    // No usable runtime directory: one of our own under the temporary directory, which another user may have
    // made first, under the same name; then there is no channel.
    const QString own =
        QDir::temp().filePath(applicationName.toLower() + QStringLiteral("-runtime-") + QString::number(::geteuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateDirectory(own))
        return QDir(own).filePath(socketName);
    // Before the controller's log is attached: on standard error.
    consolePrint(QStringLiteral("single instance: neither XDG_RUNTIME_DIR (%1) nor %2 is a directory of this "
                                "user's alone: no channel, later starts cannot hand over their links")
                     .arg(runtime.isEmpty() ? QStringLiteral("unset") : runtime, own));
    return {};
}

bool peerIsCurrentUser(qintptr socketDescriptor)
{
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace platform
