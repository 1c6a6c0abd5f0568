#pragma once

#include "net/io/stream.h"
#include "net/relay/traffic_meter.h"

#include <memory>

namespace tamsk::net {

struct RelayOptions
{
    // A connection on which nothing moved in either direction for this long is closed.
    Clock::duration idleTimeout = std::chrono::minutes(5);
    // Relay two plain sockets (Linux) on their readiness, without a coroutine; off only to exercise the buffered path.
    bool allowZeroCopy = true;
    // What carries the bytes between two plain sockets: a pipe (splice), or a copy through a buffer, which the relay
    // also falls back on when the system has no descriptor left for a pipe; tests force the copy.
    enum class SocketCarrier
    {
        pipe,
        buffer
    };
    SocketCarrier socketCarrier = SocketCarrier::pipe;
    // Whether the client's end (its half-close) waits before it reaches the remote, until the remote's answer has
    // ended or nothing has moved for `heldEndIdle`: the servers of most proxy protocols end both directions on it,
    // before the target has answered. Off, it is passed on at once.
    bool holdClientEnd = false;
    Clock::duration heldEndIdle = std::chrono::seconds(3);
    // Another thread's executor on which the buffered relay sends the client's bulk bytes to a plain remote socket
    // (Linux), while the client's thread reads on: a TUN flow's upload, whose reading thread also carries the device.
    asio::any_io_executor bulkWriter;
};

// Hands an established pair over to a relay of its own on the streams' executor, so that whatever set the
// connection up can finish and free its memory. The relay moves bytes both ways until both directions have
// ended, one has failed, or nothing moved for `options.idleTimeout`. An orderly end of one direction is passed
// on as a half-close (the client's perhaps held back, see RelayOptions::holdClientEnd); a failure closes both
// streams. Upload (client to remote) and download are counted on
// `meter` as they move. The relay owns both streams and `owner` (which must keep `meter` alive) and releases
// them when it ends. Closing either stream (on its executor) ends the relay.
//
// Between two plain TCP sockets on Linux (also a stream that becomes one behind a proxy server's answer, see
// Stream::plainSocketAfterHead) the relay is a small state machine of socket readiness callbacks, and an idle
// connection holds no pipe, no buffer and no coroutine frame. The bytes go through a pipe with splice() and never enter
// user space, unless both peers are on this machine: the receiving process then copies them out of our socket's pages
// itself, and it does so markedly faster from pages we have just written (one 256 KiB copy) than from the page-sized
// pieces of older buffers that splice() hands on. Otherwise each direction reads and writes overlapped with at most two
// pooled buffers (16 KiB, 64 KiB while bytes stream), taken only while bytes are moving; a slow writer stops the reader
// (no queue grows).
void startRelay(StreamPtr client, StreamPtr remote, TrafficMeter &meter, const RelayOptions &options,
                std::shared_ptr<void> owner);

} // namespace tamsk::net
