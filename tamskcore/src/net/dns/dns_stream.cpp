/*
 * Reads length-prefixed DNS messages from one stream in a loop, passes each to `answer`, and
 * writes the reply back behind its own two-byte length. Every read and write is raced against
 * `idleTimeout`, and any exception ends the loop quietly.
 */
#include "net/dns/dns_stream.h"

#include "net/io/with_timeout.h"
#include "net/protocol/length_prefixed.h"

#include <array>

namespace tamsk::net {

awaitable<void> serveDnsStream(Stream &stream, DnsStreamAnswer answer, Clock::duration idleTimeout)
{
    try {
        for (;;) {
            std::array<std::uint8_t, 2> prefix{};
            auto readPrefix = readExactly(stream, asio::buffer(prefix));
            co_await withTimeout(std::move(readPrefix), idleTimeout);
            // The length is big-endian: prefix bytes 0x01, 0x2c give 256 + 44 = 300 bytes. A zero
            // length gives an empty query buffer.
            std::vector<std::uint8_t> query(std::size_t(prefix[0]) << 8 | prefix[1]);
            auto readQuery = readExactly(stream, asio::buffer(query));
            co_await withTimeout(std::move(readQuery), idleTimeout);
            auto reply = co_await answer(std::move(query));
            if (reply.empty())
                break;
            const std::vector<std::uint8_t> message = lengthPrefixed(reply);
            auto write = writeAll(stream, asio::buffer(message));
            co_await withTimeout(std::move(write), idleTimeout);
        }
    } catch (const std::exception &) {
        // A silent, closed or misbehaving client: let it go.
    }
}

} // namespace tamsk::net
