#pragma once

#include "geodata_assets.h"

#include <QString>
#include <QStringList>

// The four geo-data files the core reads from its home directory, in the order they are installed.
QStringList geoDataFileNames();

// Copies every geo-data file that is missing in `homeDir` from `assetsDir`, flushed to disk; files already there
// are left alone. False as soon as an asset cannot be read or a file cannot be written (files copied before stay).
bool installGeoData(const QString &homeDir, const QString &assetsDir = geoDataAssetsDir());
