#pragma once

#include "fixture_backend.h"

#include <cstdint>

namespace fixture {

// Serves the fixture backend over HTTP/1.1 on 127.0.0.1 until SIGINT or SIGTERM.
// `onListening` receives the bound port (the chosen one when `port` is 0) before the first request is served.
int runFixtureHttpServer(FixtureBackend &backend, uint16_t port, void (*onListening)(uint16_t port));

} // namespace fixture
