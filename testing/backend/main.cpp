// fixture-backend: a local stand-in for the service's backend API, on 127.0.0.1 only.
//
//   fixture-backend [--port N] [--demo-password TEXT] [--config-yaml FILE] [--http-line-port N] [--socks-line-port N]
//
// The first line on standard output is the base address, e.g. "http://127.0.0.1:43123"; with --port 0 the
// system chooses the port. See README.md beside this file for the routes and the control routes.

#include "fixture_backend.h"
#include "fixture_http_server.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: fixture-backend [--port N] [--demo-password TEXT] [--config-yaml FILE] [--http-line-port N] [--socks-line-port N]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    fixture::endWithParent();
    fixture::FixtureOptions options;
    uint16_t port = 3001;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (argument == "--port") {
            if (!fixture::parsePort(value, port))
                return usage();
        } else if (argument == "--demo-password")
            options.demoPassword = value;
        else if (argument == "--config-yaml") {
            std::ifstream file(value, std::ios::binary);
            if (!file) {
                std::cerr << "fixture-backend: cannot read " << value << '\n';
                return 1;
            }
            std::ostringstream text;
            text << file.rdbuf();
            options.configYaml = text.str();
        } else if (argument == "--http-line-port") {
            if (!fixture::parsePort(value, options.httpLinePort))
                return usage();
        } else if (argument == "--socks-line-port") {
            if (!fixture::parsePort(value, options.socksLinePort))
                return usage();
        } else
            return usage();
    }

    fixture::FixtureBackend backend(options);
    return fixture::runFixtureHttpServer(
        "fixture-backend", "127.0.0.1", port,
        [&backend](const fixture::FixtureRequest &request) { return backend.handle(request); },
        [&backend](uint16_t boundPort) {
            const std::string baseUrl = "http://127.0.0.1:" + std::to_string(boundPort);
            backend.setSelfBaseUrl(baseUrl);
            std::cout << baseUrl << std::endl;
        });
}
