#pragma once

#include "common/log.h"
#include "net/dns/dns_message.h"
#include "net/dns/upstream_address.h"
#include "net/io/destination.h"
#include "net/io/once_per_key.h"
#include "net/io/stream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tamsk::net {

class HostResolver;

// How an upstream reaches its server: `dial` opens a TCP stream to a host and port (the host resolved
// through the bootstrap servers, or the connection routed by the rules); `addresses` resolves the server's
// own name for UDP.
struct UpstreamTransport
{
    std::function<awaitable<StreamPtr>(const Destination &)> dial;
    std::function<awaitable<std::vector<asio::ip::address>>(const std::string &)> addresses;
    // Whether UDP datagrams may go out directly; false when the rules send this server through a proxy,
    // where the queries go over TCP instead.
    std::function<awaitable<bool>(const Destination &)> udpDirect;
    HostResolver *system = nullptr; // for "system"
    Clock::duration timeout = std::chrono::seconds(5);
    LogSink log; // what the user must hear of a server: a TLS session it cannot have (a certificate not trusted)
};

// One nameserver. `exchange` asks one question and returns the server's answer (NOERROR or NXDOMAIN; other
// codes and anything malformed throw). A server that timed out is left out of races for a while
// (down()), so a dead server costs its time-out once, not on every query. A TLS failure (a certificate that
// does not verify) is a warning naming the server, once per reason: the client only sees SERVFAIL.
class DnsUpstream
{
public:
    DnsUpstream(UpstreamAddress address, UpstreamTransport transport)
        : address_(std::move(address)), transport_(std::move(transport))
    {
    }
    virtual ~DnsUpstream() = default;

    const UpstreamAddress &address() const
    {
        return address_;
    }
    // Asks with the transport's time-out; marks the server down after a time-out or a refused connection.
    // `name` stays valid until the exchange ends.
    awaitable<dns::Answer> exchange(const std::string &name, std::uint16_t type);
    bool down() const;
    // How long a server that failed that way is left out.
    static constexpr auto downTime = std::chrono::seconds(30);
    // A query with a fresh random ID: the ID and the bytes.
    static std::pair<std::uint16_t, std::vector<std::uint8_t>> makeQuery(const std::string &name, std::uint16_t type);

protected:
    virtual awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) = 0;
    // Whether ask() ends by the transport's time-out itself (throwing NetErrc::timedOut), so that exchange()
    // need not race it against a timer of its own.
    virtual bool asksInTime() const
    {
        return false;
    }
    // The answer of a reply received over a stream; throws when it is not the reply to that query.
    static dns::Answer checkedAnswer(std::span<const std::uint8_t> reply, std::uint16_t id, const std::string &name,
                                     std::uint16_t type);

    UpstreamAddress address_;
    UpstreamTransport transport_;

private:
    void warnOnce(const std::string &reason);

    std::atomic<Clock::rep> downUntil_{0};
    OncePerKey warned_; // by reason
};

// An upstream for the address, or null for an address no upstream serves.
std::shared_ptr<DnsUpstream> makeDnsUpstream(const UpstreamAddress &address, UpstreamTransport transport);

// The kinds (each in its own file).
std::shared_ptr<DnsUpstream> makeUdpUpstream(const UpstreamAddress &address, UpstreamTransport transport);
std::shared_ptr<DnsUpstream> makeStreamUpstream(const UpstreamAddress &address, UpstreamTransport transport);
std::shared_ptr<DnsUpstream> makeHttpsUpstream(const UpstreamAddress &address, UpstreamTransport transport);
std::shared_ptr<DnsUpstream> makeSystemUpstream(const UpstreamAddress &address, UpstreamTransport transport);

} // namespace tamsk::net
