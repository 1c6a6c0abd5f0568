/*
 * Copies the core's geo-data files from the assets directory into the core's home directory, one
 * by one in geoDataFileNames' order, skipping names already present and stopping at the first
 * failure.
 */
#include "core/geo_data_install.h"

#include "common/file_error.h"
#include "common/file_ext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList geoDataFileNames()
{
    return {QStringLiteral("GEOIP.metadb"), QStringLiteral("GEOIP.dat"), QStringLiteral("GEOSITE.dat"),
            QStringLiteral("ASN.mmdb")};
}

bool installGeoData(const QString &homeDir, const QString &assetsDir)
{
    const QDir home(homeDir);
    // mkpath(".") creates the home directory and any missing parents, and also succeeds when it
    // already exists.
    if (!home.mkpath(QStringLiteral(".")))
        return false;
    for (const QString &name : geoDataFileNames()) {
        const QString target = home.filePath(name);
        // Existence alone counts: a file already there is never replaced, even an empty or
        // outdated one.
        if (QFileInfo::exists(target))
            continue;
        QFile asset(QDir(assetsDir).filePath(name));
        if (!asset.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = asset.readAll();
        // Written whole or not at all: a half-copied file would count as present at the next start.
        try {
            FileExt::safeWriteAsBytes(target, bytes);
        } catch (const FileError &) {
            return false;
        }
    }
    return true;
}
