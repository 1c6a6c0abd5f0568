/*
 * Cleans the settings' proxy bypass list and rewrites it in the syntax each store reads.
 * bypassWithLocalNetworks trims, filters and deduplicates the entries, then checks them in CIDR
 * form against the fixed local networks and appends any that are missing. bypassAsCidr and
 * bypassAsWildcards turn that neutral list into a store's own form. Every output list is built
 * through appendOnce, so entries keep the order of their first appearance and repeats are dropped.
 */
#include "platform/system_proxy_bypass.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <optional>

namespace platform {

namespace {

constexpr qsizetype longestEntry = 255;

// Loopback and the local networks, in the form bypassAsCidr gives.
const QStringList localNetworks = {
    QStringLiteral("localhost"),      QStringLiteral("127.0.0.0/8"),   QStringLiteral("::1"),
    QStringLiteral("10.0.0.0/8"),     QStringLiteral("172.16.0.0/12"), QStringLiteral("192.168.0.0/16"),
    QStringLiteral("169.254.0.0/16"), QStringLiteral("fc00::/7"),      QStringLiteral("fe80::/10"),
    QStringLiteral("*.local"),
};

// Accepts 1 to 255 characters, each a Unicode letter or number or one of the listed marks; a
// space, comma, semicolon or quote makes the entry unusable.
bool holdable(const QString &entry)
{
    if (entry.isEmpty() || entry.size() > longestEntry)
        return false;
    for (const QChar c : entry) {
        if (!c.isLetterOrNumber() && !QStringLiteral(".-_*:/[]<>").contains(c))
            return false;
    }
    return true;
}

// "a.*", "a.b.*", "a.b.c.*" with octets of 0 to 255, as the CIDR range they match.
std::optional<QString> wildcardAsCidr(const QString &entry)
{
    // One to three dotted numbers followed by ".*": "192.168.*" matches with capture "192.168",
    // while "*" alone or "1.2.3.4.*" does not.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3}(?:\\.\\d{1,3}){0,2})\\.\\*$"));
    const QRegularExpressionMatch match = pattern.match(entry);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList octets = match.captured(1).split(QLatin1Char('.'));
    for (const QString &octet : octets) {
        if (octet.toInt() > 255)
            return std::nullopt;
    }
    const qsizetype prefixLength = octets.size() * 8;
    while (octets.size() < 4)
        octets << QStringLiteral("0");
    return octets.join(QLatin1Char('.')) + QLatin1Char('/') + QString::number(prefixLength);
}

// An IPv4 range as the wildcard patterns that cover it.
std::optional<QStringList> cidrAsWildcards(const QString &entry)
{
    const std::pair<QHostAddress, int> range = QHostAddress::parseSubnet(entry);
    // An entry that does not parse as a subnet gives nullopt, so the caller keeps it as written;
    // an IPv6 range gives an empty list and so disappears.
    if (range.first.isNull())
        return std::nullopt;
    if (range.first.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringList();
    const quint32 base = range.first.toIPv4Address();
    const int wholeOctets = range.second / 8;
    const int spareBits = range.second % 8;
    const auto octet = [base](int index) { return (base >> (24 - 8 * index)) & 0xff; };
    QString prefix;
    for (int i = 0; i < wholeOctets && i < 4; ++i)
        prefix += QString::number(octet(i)) + QLatin1Char('.');
    if (wholeOctets == 4)
        return QStringList{range.first.toString()};
    if (spareBits == 0)
        return QStringList{prefix + QLatin1Char('*')};
    // The partial octet spans 2^(8 - spareBits) values, each a pattern (an address on the last octet).
    const quint32 first = octet(wholeOctets) & (0xffu << (8 - spareBits)) & 0xffu;
    const quint32 count = 1u << (8 - spareBits);
    // After three whole octets the value is the last octet, so each pattern is a complete address
    // with no ".*".
    const QString tail = wholeOctets == 3 ? QString() : QStringLiteral(".*");
    QStringList patterns;
    for (quint32 value = first; value < first + count; ++value)
        patterns << prefix + QString::number(value) + tail;
    return patterns;
}

void appendOnce(QStringList &list, const QString &entry)
{
    // Linear search keeps the first occurrence and its position.
    if (!list.contains(entry))
        list << entry;
}

} // namespace

QStringList bypassWithLocalNetworks(const QStringList &entries)
{
    QStringList cleaned;
    for (const QString &entry : entries) {
        const QString trimmed = entry.trimmed();
        if (holdable(trimmed))
            appendOnce(cleaned, trimmed);
    }
    const QStringList present = bypassAsCidr(cleaned);
    for (const QString &local : localNetworks) {
        if (!present.contains(local))
            cleaned << local;
    }
    return cleaned;
}

QStringList bypassAsCidr(const QStringList &entries)
{
    QStringList result;
    for (const QString &entry : entries)
        appendOnce(result, wildcardAsCidr(entry).value_or(entry));
    return result;
}

QStringList bypassAsWildcards(const QStringList &entries)
{
    QStringList result;
    bool local = false;
    for (const QString &entry : entries) {
        // "<local>" is held back and appended once, after every other entry.
        if (entry == QStringLiteral("<local>")) {
            local = true;
            continue;
        }
        if (!entry.contains(QLatin1Char('/'))) {
            // WinINet writes IPv6 addresses in brackets.
            const QHostAddress address(entry);
            // Host names parse as no address and pass through unchanged; "::1" becomes "[::1]".
            const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
            appendOnce(result, ipv6 ? QLatin1Char('[') + entry + QLatin1Char(']') : entry);
            continue;
        }
        // An entry with '/' that is not a valid subnet is kept as written.
        for (const QString &pattern : cidrAsWildcards(entry).value_or(QStringList{entry}))
            appendOnce(result, pattern);
    }
    if (local)
        result << QStringLiteral("<local>");
    return result;
}

} // namespace platform
