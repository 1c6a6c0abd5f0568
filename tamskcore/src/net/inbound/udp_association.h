#pragma once

#include "net/inbound/inbound_context.h"
#include "net/relay/idle_watch.h"

#include <deque>
#include <map>
#include <memory>

namespace tamsk::net {

// The UDP side of a SOCKS5 UDP ASSOCIATE: a local UDP socket that takes the client's datagrams (with their
// SOCKS5 UDP header), routes each destination through the rules, sends the payload through that route's
// packet connection and wraps the answers for the client. A fake address of the DNS resolver is routed and
// sent as the name it stands for, through a packet connection of its own whose answers come back from the
// fake address the client used. Only datagrams from the client's own address are accepted. It lives as long
// as the TCP control connection, and ends after `udpIdleTimeout` without datagrams.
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
        // For a fake address: every answer is reported as coming from it.
        std::optional<Destination> answersFrom;
        std::string line; // the proxy it goes through, for the log
    };
    // Where a destination's datagrams go: its flow, and the destination they are sent to (the name for a
    // fake address).
    struct Target
    {
        std::shared_ptr<Flow> flow;
        Destination sendTo;
    };

    awaitable<void> clientLoop();
    awaitable<void> controlLoop();
    // The target of a destination (routing it on first sight); its flow is null when its datagrams are dropped.
    awaitable<Target> targetFor(const Destination &destination);
    awaitable<void> replyLoop(std::shared_ptr<Flow> flow);
    // Makes room for one more fake-address flow by closing the oldest.
    void limitFakeFlows();
    // A line (the route's chain) that cannot take this destination's datagrams: a warning once per rule and line.
    void tellLineFailure(const RouteDecision &route, const std::string &destination, const std::string &reason);

    const InboundContext &context_;
    StreamPtr control_;
    Metadata base_;
    udp::socket socket_;
    asio::ip::address clientAddress_;
    std::optional<udp::endpoint> clientEndpoint_;
    std::map<std::string, std::shared_ptr<Flow>> flows_; // by route (outbound names), and fake address
    std::map<std::string, Target> destinations_;         // by destination; a null flow = dropped
    std::deque<std::string> fakeFlowKeys_;               // the flows of fake addresses, oldest first
    Activity activity_;
    bool closed_ = false;
};

} // namespace tamsk::net
