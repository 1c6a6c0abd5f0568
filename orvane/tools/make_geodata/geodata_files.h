#pragma once

#include <string>
#include <utility>
#include <vector>

namespace geodata {

// The four geo-data files the application ships for the core, by file name, with their bytes. The content is a
// small sample: private, loopback, link-local and documentation networks, and reserved example domains.
std::vector<std::pair<std::string, std::string>> geoDataFiles();

} // namespace geodata
