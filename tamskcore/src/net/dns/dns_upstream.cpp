/*
 * Wraps each concrete upstream's ask() with a time-out, down-marking and rcode policy, and
 * supplies the helpers they share for building queries and checking replies. exchange() clears the
 * down mark on any parsed reply and sets it for downTime after a time-out or an unreachable or
 * refused connection. It rethrows every failure to the caller. makeDnsUpstream picks the concrete
 * upstream by the address kind.
 */
#include "net/dns/dns_upstream.h"

#include "net/io/net_error.h"
#include "net/io/with_timeout.h"

#include <random>

namespace tamsk::net {

bool DnsUpstream::down() const
{
    // Raw tick counts keep the deadline in an atomic; exchange() stores 0 to clear it.
    return Clock::now().time_since_epoch().count() < downUntil_.load(std::memory_order_relaxed);
}

awaitable<dns::Answer> DnsUpstream::exchange(const std::string &name, std::uint16_t type)
{
    try {
        // Upstreams whose ask() already honours transport_.timeout skip the second timer; all
        // others are raced against it here.
        auto asking = asksInTime() ? ask(name, type) : withTimeout(ask(name, type), transport_.timeout);
        auto answer = co_await std::move(asking);
        // Any parsed reply lands here, even one rejected just below, so a server answering with an
        // error code stays up.
        downUntil_.store(0, std::memory_order_relaxed);
        // A server that fails or refuses the question leaves it to the others.
        if (answer.rcode != dns::Rcode::noError && answer.rcode != dns::Rcode::nameError)
            throwNetError(NetErrc::upstreamRefused,
                          address_.text + " answered with code " + std::to_string(int(answer.rcode)));
        co_return answer;
    } catch (const system_error &e) {
        const auto code = e.code();
        // Only these reach failures mark the server down; malformed replies and TLS failures do
        // not.
        if (code == make_error_code(NetErrc::timedOut) || code == asio::error::connection_refused ||
            code == asio::error::host_unreachable || code == asio::error::network_unreachable)
            downUntil_.store((Clock::now() + downTime).time_since_epoch().count(), std::memory_order_relaxed);
        if (code == make_error_code(NetErrc::tlsFailed))
            warnOnce(userText(e));
        throw;
    }
}

void DnsUpstream::warnOnce(const std::string &reason)
{
    if (transport_.log && warned_.first(reason))
        transport_.log(config::LogLevel::Warning, "[DNS] nameserver " + address_.text + ": " + reason);
}

std::pair<std::uint16_t, std::vector<std::uint8_t>> DnsUpstream::makeQuery(const std::string &name, std::uint16_t type)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    // One generator per thread needs no lock; each 32-bit draw is truncated to the 16-bit query
    // ID.
    const auto id = static_cast<std::uint16_t>(generator());
    auto query = dns::encodeQuery(id, name, type);
    if (!query)
        throwNetError(NetErrc::protocolError, "not a host name: " + name);
    return {id, std::move(*query)};
}

dns::Answer DnsUpstream::checkedAnswer(std::span<const std::uint8_t> reply, std::uint16_t id, const std::string &name,
                                       std::uint16_t type)
{
    auto answer = dns::parseAnswer(reply, id, name, type);
    if (!answer)
        throwNetError(NetErrc::protocolError, "malformed DNS reply");
    return *answer;
}

std::shared_ptr<DnsUpstream> makeDnsUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    switch (address.kind) {
    case UpstreamKind::udp:
        return makeUdpUpstream(address, std::move(transport));
    case UpstreamKind::tcp:
    case UpstreamKind::tls:
        return makeStreamUpstream(address, std::move(transport));
    case UpstreamKind::https:
        return makeHttpsUpstream(address, std::move(transport));
    case UpstreamKind::system:
        return makeSystemUpstream(address, std::move(transport));
    }
    return nullptr;
}

} // namespace tamsk::net
