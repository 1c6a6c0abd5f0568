/*
 * Reports which kinds of connection the machine has right now. systemInterfaces takes a snapshot
 * of each interface as an InterfaceSummary, and connectionKinds sorts those into a sorted,
 * duplicate-free list. deliver forwards the list only when it differs from the stored one. The
 * constructor stores an initial snapshot without calling the handler, so the handler first runs on
 * the first change after construction.
 */
#include "desktop/connectivity_manager.h"

#include "models/kelvo_config.h"

#include <QFileInfo>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace {

bool isVpnName(const QString &name)
{
    // The application's own TUN device, whatever the platform calls its kind.
    if (name.compare(Tun().device, Qt::CaseInsensitive) == 0)
        return true;
    static const QStringList prefixes{QStringLiteral("tun"), QStringLiteral("tap"),     QStringLiteral("wg"),
                                      QStringLiteral("ppp"), QStringLiteral("utun"),    QStringLiteral("ipsec"),
                                      QStringLiteral("vpn"), QStringLiteral("nordlynx")};
    for (const QString &prefix : prefixes) {
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QList<InterfaceSummary> systemInterfaces()
{
    QList<InterfaceSummary> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        interfaces << InterfaceSummary{
            interface.humanReadableName(), int(interface.type()),
            flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning),
            flags.testFlag(QNetworkInterface::IsLoopBack),
            QFileInfo::exists(QStringLiteral("/sys/class/net/%1/tun_flags").arg(interface.name()))};
    }
    return interfaces;
}

} // namespace

ConnectivityManager::ConnectivityManager(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_kinds(connectionKinds(systemInterfaces()))
{
    // NetworkManager's backend where it runs, else the reachability one (glib).
    if (QNetworkInformation::loadDefaultBackend() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *information = QNetworkInformation::instance();
        connect(information, &QNetworkInformation::reachabilityChanged, this, &ConnectivityManager::refresh);
        connect(information, &QNetworkInformation::transportMediumChanged, this, &ConnectivityManager::refresh);
    }
    connect(&m_poll, &QTimer::timeout, this, &ConnectivityManager::refresh);
    m_poll.start(pollIntervalMs);
}

void ConnectivityManager::refresh()
{
    deliver(connectionKinds(systemInterfaces()));
}

void ConnectivityManager::deliver(const QStringList &kinds)
{
    // Both lists are sorted, so interfaces found in a different order still compare equal and
    // cause no delivery.
    if (kinds == m_kinds)
        return;
    m_kinds = kinds;
    m_handler(kinds);
}

QStringList ConnectivityManager::connectionKinds(const QList<InterfaceSummary> &interfaces)
{
    QStringList kinds;
    const auto add = [&kinds](const QString &kind) {
        if (!kinds.contains(kind))
            kinds << kind;
    };
    for (const InterfaceSummary &interface : interfaces) {
        if (!interface.upAndRunning || interface.loopback)
            continue;
        // The tunnel and VPN tests come before the type tests, so a VPN adapter counts as "vpn"
        // whatever type it reports. Example: eth0 (Ethernet), wlan0 (Wifi) and tun0 all up give
        // ["ethernet", "vpn", "wifi"].
        if (interface.tunnel || isVpnName(interface.name) || interface.type == QNetworkInterface::Ppp)
            add(QStringLiteral("vpn"));
        else if (interface.type == QNetworkInterface::Wifi || interface.type == QNetworkInterface::Ieee80211)
            add(QStringLiteral("wifi"));
        else if (interface.type == QNetworkInterface::Ethernet)
            add(QStringLiteral("ethernet"));
        else
            add(QStringLiteral("other"));
    }
    // "none" appears only when no interface passes the filter, for example when only loopback is
    // up.
    if (kinds.isEmpty())
        kinds << QStringLiteral("none");
    kinds.sort();
    return kinds;
}
