#include "platform/instance_channel.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

QString instanceChannelName(const QString &applicationName)
{
    // The runtime directory ($XDG_RUNTIME_DIR, else a user-only one Qt makes) keeps other users from even
    // reaching the socket; the user id in the name keeps two users apart where it is shared.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(applicationName + QStringLiteral("-") + QString::number(::geteuid()) +
                                  QStringLiteral(".sock"));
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
