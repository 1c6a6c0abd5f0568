#pragma once

#include <QCoroTask>
#include <QStringList>

namespace platform {

// The "proxy" channel: the operating system's proxy setting of the current user. Callers ignore the results;
// they tell whether every setting the channel looks after now holds what was asked.
class ProxyChannel
{
public:
    virtual ~ProxyChannel() = default;

    // "StartProxy": points the setting at the core's mixed port on 127.0.0.1, the hosts of the bypass list
    // (and always loopback and the local networks) excluded.
    virtual QCoro::Task<bool> startProxy(int port, QStringList bypassDomain) = 0;
    // "StopProxy": gives back the setting the user had before, where it still points at us.
    virtual QCoro::Task<bool> stopProxy() = 0;
};

} // namespace platform
