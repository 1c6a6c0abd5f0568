#include "net/dns/dns_stream.h"

#include "net/io/with_timeout.h"

#include <algorithm>
#include <array>

namespace tamsk::net {

awaitable<void> serveDnsStream(Stream &stream, DnsStreamAnswer answer, Clock::duration idleTimeout)
{
    try {
        for (;;) {
            std::array<std::uint8_t, 2> prefix{};
            auto readPrefix = readExactly(stream, asio::buffer(prefix));
            co_await withTimeout(std::move(readPrefix), idleTimeout);
            std::vector<std::uint8_t> query(std::size_t(prefix[0]) << 8 | prefix[1]);
            auto readQuery = readExactly(stream, asio::buffer(query));
            co_await withTimeout(std::move(readQuery), idleTimeout);
            auto reply = co_await answer(std::move(query));
            if (reply.empty())
                break;
            std::vector<std::uint8_t> message(2 + reply.size());
            message[0] = static_cast<std::uint8_t>(reply.size() >> 8);
            message[1] = static_cast<std::uint8_t>(reply.size());
            std::copy(reply.begin(), reply.end(), message.begin() + 2);
            auto write = writeAll(stream, asio::buffer(message));
            co_await withTimeout(std::move(write), idleTimeout);
        }
    } catch (const std::exception &) {
        // A silent, closed or misbehaving client: let it go.
    }
}

} // namespace tamsk::net
