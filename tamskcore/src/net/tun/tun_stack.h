#pragma once

#include "net/inbound/inbound_context.h"
#include "net/tun/dns_hijack.h"
#include "net/tun/ip_packet.h"
#include "net/tun/netlink.h"
#include "net/tun/tun_device.h"
#include "net/tun/tun_tcp_connection.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamsk::net {

// What the stack hands the packets of the device to; replaced as a whole when the configuration changes.
struct TunStackSettings
{
    std::shared_ptr<const InboundContext> context; // routing, outbounds, connection records, as the mixed port
    std::shared_ptr<DnsHijack> hijack;
    // The core's DNS listener; hijacked queries pass as ordinary UDP and TCP while it does not run.
    std::function<std::optional<udp::endpoint>()> resolver;
    // Answers a query that came over TCP as the DNS listener does (Engine::answerDnsQuery).
    DnsHijack::Ask answerOverTcp;
    std::vector<netlink::Prefix> networks; // the device's own networks (the fake addresses): pings answered
    // The name a fake address was handed out for, if it is one the resolver knows.
    std::function<std::optional<std::string>(const asio::ip::address &)> fakeName;
    // Another worker's executor for each connection, to send its bulk uploads to a plain outbound socket
    // (RelayOptions::bulkWriter) while the stack's thread reads the device on.
    std::function<asio::any_io_executor()> bulkWriter;
};

// The user-space TCP/IP stack behind the TUN device: TCP connections become tunnels of the relay, UDP
// datagrams flows through the routes' packet connections, DNS to the hijacked addresses (over UDP and TCP)
// goes to the core's resolver, pings to the device's networks are answered. Runs on one executor.
class TunStack final : public TcpPacketSink, public std::enable_shared_from_this<TunStack>
{
public:
    TunStack(std::shared_ptr<TunDevice> device, asio::any_io_executor executor, TunStackSettings settings);

    void start();
    // Ends every connection and flow and lets the device go; waits for that on the stack's executor.
    void stop();
    void update(TunStackSettings settings);

    void sendPacket(std::span<const std::uint8_t> packet);
    void sendSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                     std::size_t mss) override;
    std::size_t segmentLimit(std::size_t mss, bool v6) const override;
    void forget(const TcpFlowKey &key) override;
    void ackLater(const std::shared_ptr<TunTcpConnection> &connection) override;
    PooledBuffer takePacketBuffer(std::span<const std::uint8_t> bytes) override;

private:
    struct UdpFlow;
    using UdpKey = std::pair<udp::endpoint, udp::endpoint>; // client, target

    // False when the device did not take the segment.
    bool writeSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                      std::size_t mss);
    awaitable<void> readLoop();
    awaitable<void> tickLoop();
    void handlePacket(const vnet::ReceivedPacket &received);
    void handleTcp(const ip::Packet &packet);
    awaitable<void> serveConnection(std::shared_ptr<const InboundContext> context,
                                    std::shared_ptr<TunTcpConnection> connection, Metadata metadata,
                                    asio::any_io_executor bulkWriter);
    // Another worker than the stack's for a new connection's bulk uploads; none where there is no other.
    asio::any_io_executor bulkWriter() const;
    // Whether DNS to this address and port is answered here rather than passed on.
    bool hijacksDns(const asio::ip::address &address, std::uint16_t port, bool overTcp) const;
    awaitable<void> serveDnsOverTcp(std::shared_ptr<TunTcpConnection> connection);
    void handleUdp(const ip::Packet &packet);
    void forwardUdp(const udp::endpoint &client, const udp::endpoint &target, std::span<const std::uint8_t> payload);
    awaitable<void> answerDns(udp::endpoint client, udp::endpoint target, std::vector<std::uint8_t> query,
                              udp::endpoint resolver);
    awaitable<void> openFlow(std::shared_ptr<UdpFlow> flow);
    awaitable<void> sendLoop(std::shared_ptr<UdpFlow> flow);
    awaitable<void> replyLoop(std::shared_ptr<UdpFlow> flow);
    void closeFlow(const std::shared_ptr<UdpFlow> &flow);
    bool inOwnNetwork(const asio::ip::address &address) const;
    Metadata metadataFor(Network network, const asio::ip::address &source, std::uint16_t sourcePort,
                         const asio::ip::address &target, std::uint16_t targetPort) const;
    void shutdownHere();

    std::shared_ptr<TunDevice> device_;
    asio::any_io_executor executor_;
    TunStackSettings settings_;
    std::unordered_map<TcpFlowKey, std::shared_ptr<TunTcpConnection>, TcpFlowKeyHash> tcp_;
    std::map<UdpKey, std::shared_ptr<UdpFlow>> udp_;
    std::vector<std::shared_ptr<TunTcpConnection>> acks_;
    std::vector<std::span<const std::uint8_t>> pieces_; // of the packet being written
    PooledBuffer readBuffer_;                           // the packet being handled; a connection may keep it
    asio::steady_timer ticker_;
    bool stopped_ = false;
};

} // namespace tamsk::net
