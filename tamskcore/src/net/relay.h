#pragma once

#include "net/stream.h"
#include "net/traffic_meter.h"

namespace tamsk::net {

struct RelayOptions
{
    // A connection on which nothing moved in either direction for this long is closed.
    Clock::duration idleTimeout = std::chrono::minutes(5);
    // Use splice() between two plain sockets (Linux); off only to exercise the buffered path.
    bool allowZeroCopy = true;
};

// Moves bytes both ways between `client` and `remote` until both directions have ended, one has failed, or
// the connection went idle. An orderly end of one direction is passed on as a half-close; a failure closes
// both streams. Upload (client to remote) and download are counted on `meter` as they move.
//
// Between two plain TCP sockets on Linux the bytes go through a pipe with splice() and never enter user
// space. Otherwise each direction reads and writes overlapped with at most two pooled 16 KiB buffers, taken
// only while bytes are moving; a slow writer stops the reader (no queue grows).
awaitable<void> relay(Stream &client, Stream &remote, TrafficMeter &meter, const RelayOptions &options = {});

} // namespace tamsk::net
