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
    // The whole of a backend request, redirects included: a server that drips its answer, each part within the
    // time-outs above, is given up like one that does not answer. The longest honest answer (the account's core
    // configuration, a few hundred kilobytes) comes within it on a line of 100 kbit/s.
    Duration clientTotal = std::chrono::seconds(30);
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
