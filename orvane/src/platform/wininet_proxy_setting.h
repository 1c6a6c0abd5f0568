#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// One WinINet connection's proxy options (the LAN settings or a dial-up or VPN entry) as the per-connection
// options hold them; what the Windows store reads and writes, kept apart from the API so that it can be
// tried on every system.
struct WinInetProxyOptions
{
    // PROXY_TYPE_* bits.
    quint32 flags = 0;
    // "host:port", or per protocol: "http=host:port;https=host:port".
    QString proxyServer;
    // Entries separated by ';'.
    QString proxyBypass;
    QString autoConfigUrl;

    bool operator==(const WinInetProxyOptions &) const = default;
};

inline constexpr quint32 winInetDirect = 0x1;
inline constexpr quint32 winInetProxy = 0x2;
inline constexpr quint32 winInetAutoProxyUrl = 0x4;
inline constexpr quint32 winInetAutoDetect = 0x8;

Json winInetOptionsJson(const WinInetProxyOptions &options);
// None when the JSON is not a setting of this form.
std::optional<WinInetProxyOptions> winInetOptionsFromJson(const Json &setting);

// The proxy is on and its server (for all protocols, or for http) is 127.0.0.1:port.
bool winInetPointsAt(const WinInetProxyOptions &options, int port);

// The options that send every protocol to 127.0.0.1:port, the bypass list and local names excluded; the
// automatic configuration address stays as it is.
WinInetProxyOptions winInetOptionsPointingAt(int port, const QStringList &bypass, const QString &autoConfigUrl);

} // namespace platform
