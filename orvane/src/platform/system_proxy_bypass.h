#pragma once

#include <QStringList>

namespace platform {

// The bypass list of the settings, in their neutral form: host names with an optional "*." prefix, addresses,
// wildcard addresses such as "192.168.*", CIDR ranges such as "fe80::/10", "<local>".

// The list cleaned (entries trimmed; entries no proxy setting can hold, with blanks, control characters,
// separators or quotes, dropped; duplicates dropped) and completed with loopback and the local networks
// wherever it lacks them, so that no setting ever sends local traffic to the proxy.
QStringList bypassWithLocalNetworks(const QStringList &entries);

// For GNOME and KDE, which understand CIDR ranges but not wildcard addresses: "10.*", "172.16.*" and
// "192.168.1.*" become "10.0.0.0/8", "172.16.0.0/16" and "192.168.1.0/24"; other entries stay; duplicates go.
QStringList bypassAsCidr(const QStringList &entries);

// For WinINet, which understands wildcards but not ranges: an IPv4 range becomes the wildcard patterns that
// cover it ("172.16.0.0/12" gives "172.16.*" to "172.31.*"); IPv6 ranges go, as WinINet matches none, and IPv6
// addresses get their brackets; "<local>" (host names without a dot) comes last.
QStringList bypassAsWildcards(const QStringList &entries);

} // namespace platform
