// fixture-ipinfo: the public IP-information services and connectivity-test endpoints, on loopback only.
//
//   fixture-ipinfo [--port N] [--address A]
//
// The first line on standard output is the base address, e.g. "http://127.0.0.1:43123"; with --port 0 (the
// default) the system chooses the port. See README.md beside this file for the routes and modes.

#include "fixture_http_server.h"
#include "ip_info_fixture.h"

#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: fixture-ipinfo [--port N] [--address A]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    fixture::endWithParent();
    uint16_t port = 0;
    std::string address = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (argument == "--port") {
            if (!fixture::parsePort(value, port))
                return usage();
        } else if (argument == "--address")
            address = value;
        else
            return usage();
    }
    return fixture::runFixtureHttpServer(
        "fixture-ipinfo", address, port, &fixture::handleIpInfoRequest,
        [&address](uint16_t boundPort) { std::cout << "http://" << address << ':' << boundPort << std::endl; });
}
