/*
 * Converts WinINet per-connection proxy options to and from JSON, tests whether they send http to
 * a local port, and builds options that do. The JSON keys match the struct's fields one to one, so
 * a setting that is read and later written back comes out unchanged.
 */
#include "platform/wininet_proxy_setting.h"

#include "platform/system_proxy_bypass.h"

namespace platform {

namespace {

bool isLocalServer(const QString &server, int port)
{
    const QString suffix = QLatin1Char(':') + QString::number(port);
    return server == QStringLiteral("127.0.0.1") + suffix || server == QStringLiteral("localhost") + suffix;
}

} // namespace

Json winInetOptionsJson(const WinInetProxyOptions &options)
{
    return Json{{"flags", options.flags},
                {"proxyServer", options.proxyServer},
                {"proxyBypass", options.proxyBypass},
                {"autoConfigUrl", options.autoConfigUrl}};
}

std::optional<WinInetProxyOptions> winInetOptionsFromJson(const Json &setting)
{
    // A missing key or a value of the wrong type throws Json::exception, which turns into none.
    try {
        return WinInetProxyOptions{setting.at("flags").get<quint32>(), setting.at("proxyServer").get<QString>(),
                                   setting.at("proxyBypass").get<QString>(),
                                   setting.at("autoConfigUrl").get<QString>()};
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

bool winInetPointsAt(const WinInetProxyOptions &options, int port)
{
    if (!(options.flags & winInetProxy))
        return false;
    for (const QString &entry : options.proxyServer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.contains(QLatin1Char('=')))
            return isLocalServer(trimmed, port);
        if (trimmed.section(QLatin1Char('='), 0, 0).compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0)
            return isLocalServer(trimmed.section(QLatin1Char('='), 1), port);
    }
    return false;
}

WinInetProxyOptions winInetOptionsPointingAt(int port, const QStringList &bypass, const QString &autoConfigUrl)
{
    // Both the Direct and the Proxy bits are set. "<local>" is added to the caller's list before
    // bypassAsWildcards converts it, and the entries are then joined with ';'.
    return WinInetProxyOptions{
        .flags = winInetDirect | winInetProxy,
        .proxyServer = QStringLiteral("127.0.0.1:%1").arg(port),
        .proxyBypass = bypassAsWildcards(bypass + QStringList{QStringLiteral("<local>")}).join(QLatin1Char(';')),
        .autoConfigUrl = autoConfigUrl,
    };
}

} // namespace platform
