/*
 * Gives the compiled-in resource path that holds the geo-data files.
 */
#include "geodata_assets.h"

QString geoDataAssetsDir()
{
    return QStringLiteral(":/assets/data");
}
