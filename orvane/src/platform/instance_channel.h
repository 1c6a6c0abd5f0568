#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Where the running instance listens for the links of later starts, and who may talk to it. Only the same user:
// on Linux a socket in a directory of the user's alone ($XDG_RUNTIME_DIR when it is one, else one made under the
// temporary directory) whose peer's user id is checked on both ends; on Windows a named pipe whose access list
// admits the current user only.

// The server name to give QLocalServer::listen / QLocalSocket::connectToServer; empty (and the reason logged)
// when there is no private place for it.
QString instanceChannelName(const QString &applicationName);

// True when the process at the other end of the connected local socket runs as the current user: on the
// listening side the peer that connected, on the connecting side the process that listens.
bool peerIsCurrentUser(qintptr socketDescriptor);

} // namespace platform
