/*
 * Reports the package's names and version, falling back to the build-time ORVANE_VERSION when the
 * application object has none.
 */
#include "app/package_info.h"

#include <QCoreApplication>

PackageInfo currentPackageInfo()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(ORVANE_VERSION);
    // The build number is the last dot-separated part: "1.4.7" gives "7".
    return PackageInfo{.appName = QStringLiteral("Orvane"),
                       .packageName = QStringLiteral("orvane"),
                       .version = version,
                       .buildNumber = version.section(QLatin1Char('.'), -1)};
}
