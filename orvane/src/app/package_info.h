#pragma once

#include <QString>

// The running application's package: read once at start-up.
struct PackageInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
};

// From the application object's name and version (set by main).
PackageInfo currentPackageInfo();
