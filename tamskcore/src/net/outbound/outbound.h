#pragma once

#include "common/log.h"
#include "net/io/destination.h"
#include "net/io/host_resolver.h"
#include "net/io/stream.h"
#include "net/outbound/tcp_dialer.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tamsk::net {

// What an outbound dials with: the shared resolver and the dial settings of the running configuration.
struct DialContext
{
    HostResolver *resolver = nullptr;
    DialOptions options;
    // Never dialed for a client: a target among them is refused (proxy servers of the profile are not checked).
    std::shared_ptr<const OwnListeners> ownListeners;
    // Warnings about proxy servers that turn a session down after accepting it (a wrong password or uuid).
    LogSink log;
};

// A UDP path through one outbound. Sends and receives whole datagrams with their far address.
class PacketConn
{
public:
    virtual ~PacketConn() = default;

    virtual awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) = 0;
    // Receives one datagram into `buffer`: the error, the sender and the payload size.
    virtual awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) = 0;
    // Completes when a datagram is waiting, without holding a buffer meanwhile.
    virtual awaitable<error_code> waitReadable() = 0;
    virtual void close() = 0;
};

enum class OutboundKind
{
    direct,
    reject,
    proxy
};

// One outbound of the configuration: DIRECT, REJECT, or a proxy server of one of the supported protocols.
// Immutable once built and shared by every connection that uses it, on any thread.
class Outbound
{
public:
    explicit Outbound(std::string name) : name_(std::move(name)) {}
    virtual ~Outbound() = default;

    const std::string &name() const
    {
        return name_;
    }
    virtual OutboundKind kind() const = 0;
    // The type word reported to the application ("Direct", "Reject", "Http", "Socks5", "Shadowsocks",
    // "Trojan", "Vmess", "Vless").
    virtual std::string_view typeName() const = 0;
    virtual bool supportsUdp() const = 0;
    // Whether this outbound's servers may end both directions on the client's half-close, before the target has
    // answered (so the client's end is held back from them, see RelayOptions::holdClientEnd).
    virtual bool endsOnClientEnd() const
    {
        return kind() == OutboundKind::proxy;
    }
    // The proxy server this outbound speaks to; nullopt for DIRECT and REJECT.
    virtual std::optional<Destination> server() const
    {
        return std::nullopt;
    }

    // Speaks this proxy's protocol over `toServer` (already connected to server()) and returns a stream
    // that reaches `target`. Throws on refusal, protocol errors and I/O errors.
    virtual awaitable<StreamPtr> connectOver(StreamPtr toServer, const Destination &target,
                                             const DialContext &context) const;
    // Opens a UDP path through this outbound alone.
    virtual awaitable<std::unique_ptr<PacketConn>> openPacketConn(const DialContext &context) const;

private:
    std::string name_;
};

using OutboundPtr = std::shared_ptr<const Outbound>;

} // namespace tamsk::net
