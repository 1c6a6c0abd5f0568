#pragma once

#include "net/io/asio_types.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The entries of a hosts file ("address name alias..." lines, '#' comments): lower-case name to addresses.
std::map<std::string, std::vector<asio::ip::address>> parseHostsFile(std::string_view text);
// The operating system's hosts file; empty when it cannot be read.
std::map<std::string, std::vector<asio::ip::address>> readSystemHosts();

} // namespace tamsk::net
