#pragma once

#include "fixture_exchange.h"

#include <cstdint>
#include <functional>
#include <string>

namespace fixture {

using FixtureHandler = std::function<FixtureAction(const FixtureRequest &request)>;

// Serves `handler` over HTTP/1.1 on `address` (a loopback address) until SIGINT or SIGTERM; one request at a time
// reaches the handler. `onListening` receives the bound port (the chosen one when `port` is 0) before the first
// request is served. `name` goes into the Server header and the diagnostics.
int runFixtureHttpServer(const std::string &name, const std::string &address, uint16_t port, FixtureHandler handler,
                         const std::function<void(uint16_t port)> &onListening);

// Ends this process when the one that started it ends (Linux), so that a test that dies leaves no server behind.
void endWithParent();

// A decimal port from 0 to 65535; false for anything else.
bool parsePort(const std::string &text, uint16_t &port);

} // namespace fixture
