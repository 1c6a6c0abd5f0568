/*
 * Reads a hosts file into a map from lower-cased name to that name's distinct addresses, kept in
 * the order first seen. parseHostsFile does the text work line by line, and readSystemHosts picks
 * the platform's file, caps its size and turns any exception into an empty map.
 */
#include "net/dns/system_hosts.h"

#include "common/file_access.h"
#include "common/text.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tamsk::net {

std::map<std::string, std::vector<asio::ip::address>> parseHostsFile(std::string_view text)
{
    std::map<std::string, std::vector<asio::ip::address>> hosts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Everything from the first '#' on is a comment. A line that is all comment leaves no
        // words and is skipped just below.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string addressText;
        if (!(words >> addressText))
            continue;
        error_code ec;
        auto address = asio::ip::make_address(addressText, ec);
        // If the first word is not an IP literal, the whole line is dropped, names included.
        if (ec)
            continue;
        std::string name;
        while (words >> name) {
            // Each later word on the line names the same address. A name found on several lines
            // collects all their addresses, and a repeated address is stored once.
            auto &addresses = hosts[toLower(name)];
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
    }
    return hosts;
}

std::map<std::string, std::vector<asio::ip::address>> readSystemHosts()
{
#if defined(_WIN32)
    const char *root = std::getenv("SystemRoot");
    const std::filesystem::path path =
        std::filesystem::path(root ? root : "C:\\Windows") / "System32" / "drivers" / "etc" / "hosts";
#else
    const std::filesystem::path path = "/etc/hosts";
#endif
    constexpr std::size_t maxHostsFileBytes = 16 * 1024 * 1024;
    try {
        // Any std::exception from reading or parsing gives an empty map, so lookups go on as if
        // the file had no entries.
        return parseHostsFile(fs::readRegularFile(path, maxHostsFileBytes));
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace tamsk::net
