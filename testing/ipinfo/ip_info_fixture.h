#pragma once

// The answers of the public IP-information services and of the connectivity-test endpoints, as the fixture serves
// them (routes and modes in README.md beside this file).

#include "fixture_exchange.h"

namespace fixture {

FixtureAction handleIpInfoRequest(const FixtureRequest &request);

} // namespace fixture
