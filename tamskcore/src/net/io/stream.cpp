/*
 * Gives Stream a default writeBuffer that writes from the pooled buffer, and builds helpers on
 * readSome and write that throw instead of returning error codes.
 */
#include "net/io/stream.h"

namespace tamsk::net {

awaitable<IoResult> Stream::writeBuffer(PooledBuffer buffer, std::size_t size)
{
    co_return co_await write(asio::buffer(buffer.data(), size));
}

awaitable<void> readExactly(Stream &stream, asio::mutable_buffer buffer)
{
    while (buffer.size() > 0) {
        auto [ec, n] = co_await stream.readSome(buffer);
        if (ec)
            throw system_error(ec);
        // Advancing the view by n makes the next readSome fill only the bytes still missing.
        buffer += n;
    }
}

awaitable<void> writeAll(Stream &stream, asio::const_buffer buffer)
{
    auto [ec, n] = co_await stream.write(buffer);
    if (ec)
        throw system_error(ec);
}

} // namespace tamsk::net
