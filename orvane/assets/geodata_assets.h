#pragma once

#include <QString>

// The folder of the application's geo-data files among its compiled-in resources: ":/assets/data", holding
// "GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat" and "ASN.mmdb" (made by tools/make_geodata).
QString geoDataAssetsDir();
