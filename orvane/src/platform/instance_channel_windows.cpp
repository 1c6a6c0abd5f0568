#include "platform/instance_channel.h"

#include <windows.h>

#include <iterator>

namespace platform {

QString instanceChannelName(const QString &applicationName)
{
    // QLocalServer's UserAccessOption gives the pipe an access list of the current user only.
    wchar_t user[256 + 1] = {};
    DWORD length = DWORD(std::size(user));
    const QString userName = GetUserNameW(user, &length) ? QString::fromWCharArray(user) : QString();
    return applicationName + QStringLiteral("-") + userName;
}

bool peerIsCurrentUser(qintptr)
{
    // The pipe's access list already admits no one else.
    return true;
}

} // namespace platform
