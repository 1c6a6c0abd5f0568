#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// A network interface as the local-address choice sees it: its (human-readable) name and its usable addresses.
struct NetworkInterfaceInfo
{
    QString name;
    QList<QHostAddress> addresses;
};

namespace NetworkInterfaceExt {

// Wi-Fi by name: contains "wlan" or "wi-fi" (any case), or is "en0" or "eth0".
bool isWifi(const NetworkInterfaceInfo &networkInterface);
bool includesIPv4(const NetworkInterfaceInfo &networkInterface);

// The machine's interfaces that are up, with loopback and link-local addresses left out.
QList<NetworkInterfaceInfo> listNetworkInterfaces();

// Wi-Fi interfaces first, then those with an IPv4 address; the first address (IPv4 first) of the first interface
// that has one, as text; the empty text when there is none.
QString pickLocalIpAddress(QList<NetworkInterfaceInfo> interfaces);

} // namespace NetworkInterfaceExt
