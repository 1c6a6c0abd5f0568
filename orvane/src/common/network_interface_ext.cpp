/*
 * Lists the interfaces that are up and picks one local address from them. listNetworkInterfaces
 * keeps each interface's usable addresses. pickLocalIpAddress ranks the interfaces with isWifi and
 * includesIPv4 and returns the first address of the best-ranked one. It works on a copy, so the
 * caller's list keeps its order.
 */
#include "common/network_interface_ext.h"

#include <QNetworkInterface>

#include <algorithm>

namespace NetworkInterfaceExt {

bool isWifi(const NetworkInterfaceInfo &networkInterface)
{
    const QString name = networkInterface.name.toLower();
    // The match is by name only, so a wired adapter named "eth0" or "en0" is also ranked as Wi-Fi.
    return name.contains(u"wlan") || name.contains(u"wi-fi") || name == u"en0" || name == u"eth0";
}

bool includesIPv4(const NetworkInterfaceInfo &networkInterface)
{
    return std::any_of(networkInterface.addresses.begin(), networkInterface.addresses.end(),
                       [](const QHostAddress &address) { return address.protocol() == QAbstractSocket::IPv4Protocol; });
}

QList<NetworkInterfaceInfo> listNetworkInterfaces()
{
    QList<NetworkInterfaceInfo> result;
    for (const QNetworkInterface &networkInterface : QNetworkInterface::allInterfaces()) {
        const auto flags = networkInterface.flags();
        // Down interfaces and loopback adapters are skipped whole; an up interface with no usable
        // address is still listed, with an empty address list.
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        NetworkInterfaceInfo info{networkInterface.humanReadableName(), {}};
        for (const QNetworkAddressEntry &entry : networkInterface.addressEntries()) {
            const QHostAddress address = entry.ip();
            // Null, loopback and link-local entries (such as fe80:: addresses) are dropped here,
            // so pickLocalIpAddress never returns one.
            if (!address.isNull() && !address.isLoopback() && !address.isLinkLocal()) {
                info.addresses.append(address);
            }
        }
        result.append(info);
    }
    return result;
}

QString pickLocalIpAddress(QList<NetworkInterfaceInfo> interfaces)
{
    // The comparator puts Wi-Fi before everything else, then interfaces with IPv4 before those
    // without; stable_sort keeps the enumeration order among equals. For example, [eth1 with IPv6
    // only, wlan0 with IPv4] becomes [wlan0, eth1].
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const NetworkInterfaceInfo &a, const NetworkInterfaceInfo &b) {
                         if (isWifi(a) != isWifi(b)) {
                             return isWifi(a);
                         }
                         return includesIPv4(a) && !includesIPv4(b);
                     });
    for (const NetworkInterfaceInfo &networkInterface : interfaces) {
        // A top-ranked interface with no addresses is passed over for the next one, not treated as
        // the answer.
        if (networkInterface.addresses.isEmpty()) {
            continue;
        }
        QList<QHostAddress> addresses = networkInterface.addresses;
        // IPv4 addresses move ahead of the others and keep their order, so first() is the earliest
        // IPv4 address when there is one.
        std::stable_partition(addresses.begin(), addresses.end(), [](const QHostAddress &address) {
            return address.protocol() == QAbstractSocket::IPv4Protocol;
        });
        return addresses.first().toString();
    }
    return {};
}

} // namespace NetworkInterfaceExt
