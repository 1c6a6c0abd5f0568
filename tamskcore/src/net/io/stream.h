#pragma once

#include "net/io/asio_types.h"
#include "net/io/buffer_pool.h"

#include <memory>

namespace tamsk::net {

// A connected byte stream: a plain TCP socket, or a protocol layer (TLS, shadowsocks) over another stream.
//
// One reader and one writer may use a stream at the same time (the two directions of a relay); all
// calls happen on the stream's executor. Reads and writes report failures as error codes, never throw,
// except that cancellation of the calling coroutine ends it as usual.
class Stream
{
public:
    virtual ~Stream() = default;

    virtual asio::any_io_executor executor() = 0;

    // Reads at least one byte; asio::error::eof at an orderly end.
    virtual awaitable<IoResult> readSome(asio::mutable_buffer buffer) = 0;
    // Writes the whole buffer.
    virtual awaitable<IoResult> write(asio::const_buffer buffer) = 0;
    // Writes the first `size` bytes of `buffer`, which a stream that keeps what it sends until the peer has it may
    // keep instead of copying them.
    virtual awaitable<IoResult> writeBuffer(PooledBuffer buffer, std::size_t size);
    // Completes when a read would make progress, without holding a buffer while the stream is idle.
    virtual awaitable<error_code> waitReadable() = 0;
    // Passes an end of our sending direction on to the peer (half-close).
    virtual void shutdownWrite() = 0;
    // Ends the stream at once; pending operations complete with an error.
    virtual void close() = 0;

    // The socket under a stream that is plain TCP end to end, for zero-copy relaying; null otherwise.
    virtual tcp::socket *plainSocket()
    {
        return nullptr;
    }
    // The socket under a stream that becomes plain TCP once the bytes it holds at the start of its reading
    // direction (a proxy server's answer, bytes read ahead) have been read through readSome, its writes going to
    // the socket as they are; plainSocket() is the socket from then on. Null for a stream that transforms bytes.
    virtual tcp::socket *plainSocketAfterHead()
    {
        return plainSocket();
    }
};

using StreamPtr = std::shared_ptr<Stream>;

// Reads exactly buffer.size() bytes or throws (eof included).
awaitable<void> readExactly(Stream &stream, asio::mutable_buffer buffer);
// Writes the whole buffer or throws.
awaitable<void> writeAll(Stream &stream, asio::const_buffer buffer);

} // namespace tamsk::net
