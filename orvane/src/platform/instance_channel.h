#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Where the running instance listens for the links of later starts, and who may talk to it. Only the same user:
// on Linux a socket in the user's runtime directory (user-only) whose peer's user id is checked as well; on
// Windows a named pipe whose access list admits the current user only.

// The server name to give QLocalServer::listen / QLocalSocket::connectToServer.
QString instanceChannelName(const QString &applicationName);

// True when the process at the other end of the connected local socket runs as the current user.
bool peerIsCurrentUser(qintptr socketDescriptor);

} // namespace platform
