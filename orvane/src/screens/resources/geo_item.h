#pragma once

// The four geo-data files of the core's home: the label shown (and sent as the file's type), the key of its URL in
// the geo-data URL map, and its file name.

#include <QList>
#include <QString>

struct GeoItem
{
    QString label;
    QString key;
    QString fileName;
};

inline QList<GeoItem> geoItems()
{
    return {{QStringLiteral("GEOIP"), QStringLiteral("geoip"), QStringLiteral("GEOIP.dat")},
            {QStringLiteral("GEOSITE"), QStringLiteral("geosite"), QStringLiteral("GEOSITE.dat")},
            {QStringLiteral("MMDB"), QStringLiteral("mmdb"), QStringLiteral("GEOIP.metadb")},
            {QStringLiteral("ASN"), QStringLiteral("asn"), QStringLiteral("ASN.mmdb")}};
}
