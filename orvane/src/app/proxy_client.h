#pragma once

// The process's client of the "proxy" channel, shared by the system-proxy manager and the exit so that their
// calls reach the operating system in the order they were made. Created on first use over the running system's
// stores; none where the system proxy must be left alone (every use is then skipped).

#include "platform/proxy_channel.h"

#include <memory>

platform::ProxyChannel *proxyClient();
// Replaces the client for the rest of the run (a test's channel over a recorded system); none leaves the system
// proxy alone. The client must outlive the calls made on it, so the previous one is kept to the end of the run.
void setProxyClient(std::unique_ptr<platform::ProxyChannel> client);
