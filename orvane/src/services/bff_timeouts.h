#pragma once

#include <chrono>

// The time bounds of the backend client. The values are the product's; tests shorten them to stay fast.
struct BffTimeouts
{
    using Duration = std::chrono::milliseconds;

    // Every backend request.
    Duration clientConnect = std::chrono::seconds(10);
    Duration clientSend = std::chrono::seconds(10);
    Duration clientReceive = std::chrono::seconds(10);
    // The reachability probe of a candidate base address.
    Duration probeConnect = std::chrono::seconds(4);
    Duration probeReceive = std::chrono::seconds(4);
    // An endpoint-seed file: to connect, and until status and headers arrived.
    Duration seedConnect = std::chrono::seconds(5);
    Duration seedHeaders = std::chrono::seconds(6);
    // What a caller of the base-address resolution waits at most by default.
    Duration resolution = std::chrono::seconds(8);
};

BffTimeouts &bffTimeouts();
