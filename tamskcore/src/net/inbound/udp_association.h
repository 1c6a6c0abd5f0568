#pragma once

#include "net/inbound/inbound_context.h"
#include "net/relay/idle_watch.h"

#include <map>
#include <memory>

namespace tamsk::net {

// The UDP side of a SOCKS5 UDP ASSOCIATE: a local UDP socket that takes the client's datagrams (with their
// SOCKS5 UDP header), routes each destination through the rules, sends the payload through that route's
// packet connection and wraps the answers for the client. Only datagrams from the client's own address are
// accepted. It lives as long as the TCP control connection, and ends after `udpIdleTimeout` without
// datagrams.
class UdpAssociation : public std::enable_shared_from_this<UdpAssociation>
{
public:
    // Binds the UDP socket on `localAddress` (the address the client reached us on).
    UdpAssociation(const InboundContext &context, StreamPtr control, Metadata base,
                   const asio::ip::address &localAddress);

    udp::endpoint localEndpoint() const;
    // Runs until the control connection ends, the association goes idle, or it is closed.
    awaitable<void> run();
    void close();

private:
    struct Flow
    {
        std::unique_ptr<PacketConn> connection;
        ConnectionTracker::Registration registration;
    };

    awaitable<void> clientLoop();
    awaitable<void> controlLoop();
    // The flow for a destination (routing it on first sight); null when its datagrams are dropped.
    awaitable<std::shared_ptr<Flow>> flowFor(const Destination &destination);
    awaitable<void> replyLoop(std::shared_ptr<Flow> flow);

    const InboundContext &context_;
    StreamPtr control_;
    Metadata base_;
    udp::socket socket_;
    asio::ip::address clientAddress_;
    std::optional<udp::endpoint> clientEndpoint_;
    std::map<std::string, std::shared_ptr<Flow>> flows_;        // by route (outbound names)
    std::map<std::string, std::shared_ptr<Flow>> destinations_; // by destination; null = dropped
    Activity activity_;
    bool closed_ = false;
};

} // namespace tamsk::net
