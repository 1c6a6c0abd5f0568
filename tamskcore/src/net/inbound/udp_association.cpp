#include "net/inbound/udp_association.h"

#include "net/io/buffer_pool.h"
#include "net/io/net_error.h"
#include "net/io/with_timeout.h"
#include "net/outbound/chain_dialer.h"
#include "net/protocol/socks_address.h"
#include "net/relay/idle_watch.h"

#include <algorithm>
#include <cstring>

namespace tamsk::net {

namespace {

// Room in front of a received answer for the SOCKS5 UDP header (3 bytes and the longest address form).
constexpr std::size_t headerRoom = 3 + 1 + 1 + 255 + 2;
// The largest datagram a line can frame (65,535 bytes), behind the header's room.
constexpr std::size_t datagramBufferSize = headerRoom + 0xFFFF;
// Destinations remembered per association; past this the memory is cleared (routes are cheap to redo).
constexpr std::size_t maxRememberedDestinations = 1024;
// Fake addresses with a packet connection of their own per association; past this the oldest is closed.
constexpr std::size_t maxFakeFlows = 64;

std::string routeKey(const RouteDecision &route)
{
    std::string key;
    for (const auto &hop : route.chain) {
        key += hop ? hop->name() : std::string("?");
        key += '\x1f';
    }
    return key;
}

} // namespace

UdpAssociation::UdpAssociation(const InboundContext &context, StreamPtr control, Metadata base,
                               const asio::ip::address &localAddress)
    : context_(context), control_(std::move(control)), base_(std::move(base)), socket_(control_->executor()),
      clientAddress_(normalizeAddress(base_.sourceIp))
{
    udp::endpoint local(normalizeAddress(localAddress), 0);
    socket_.open(local.protocol());
    socket_.bind(local);
}

udp::endpoint UdpAssociation::localEndpoint() const
{
    return socket_.local_endpoint();
}

void UdpAssociation::close()
{
    if (closed_)
        return;
    closed_ = true;
    error_code ignored;
    socket_.close(ignored);
    control_->close();
    for (auto &[key, flow] : flows_)
        flow->connection->close();
    flows_.clear();
    destinations_.clear();
}

awaitable<void> UdpAssociation::run()
{
    using namespace asio::experimental::awaitable_operators;
    auto self = shared_from_this();
    std::function<void()> onIdle = [this] { close(); };
    co_await (controlLoop() || clientLoop() || watchIdle(activity_, context_.udpIdleTimeout, onIdle));
    close();
}

awaitable<void> UdpAssociation::controlLoop()
{
    // The client keeps the TCP connection open for as long as it wants the association; it sends nothing.
    std::uint8_t sink[64];
    for (;;) {
        auto [ec, n] = co_await control_->readSome(asio::buffer(sink));
        if (ec)
            co_return;
    }
}

awaitable<void> UdpAssociation::clientLoop()
{
    for (;;) {
        auto [waitError] = co_await socket_.async_wait(udp::socket::wait_read, asTuple);
        if (waitError)
            co_return;
        auto buffer = PooledBuffer::acquire(datagramBufferSize);
        udp::endpoint sender;
        auto [ec, n] = co_await socket_.async_receive_from(asio::buffer(buffer.data(), buffer.size()), sender, asTuple);
        if (ec) {
            if (ec == asio::error::operation_aborted || !socket_.is_open())
                co_return;
            continue; // e.g. an ICMP error reported on the socket
        }
        if (normalizeAddress(sender.address()) != clientAddress_)
            continue;
        clientEndpoint_ = sender;
        // RSV(2) FRAG(1) address payload; fragmented datagrams are not supported and dropped.
        if (n < 4 || buffer.data()[0] != 0 || buffer.data()[1] != 0 || buffer.data()[2] != 0)
            continue;
        auto parsed = parseSocksAddress({buffer.data() + 3, n - 3});
        if (parsed.status != SocksAddressParse::Status::complete)
            continue;
        activity_.touch();
        auto target = co_await targetFor(parsed.destination);
        if (!target.flow || closed_)
            continue;
        auto offset = 3 + parsed.size;
        std::span<const std::uint8_t> payload(buffer.data() + offset, n - offset);
        error_code sendError;
        try {
            sendError = co_await target.flow->connection->send(target.sendTo, payload);
        } catch (const system_error &e) {
            sendError = e.code(); // a name that does not resolve: this datagram is dropped, the association stays
        }
        if (!sendError)
            target.flow->registration->meter().addUp(payload.size());
    }
}

awaitable<UdpAssociation::Target> UdpAssociation::targetFor(const Destination &destination)
{
    auto destinationKey = destination.toString();
    if (auto it = destinations_.find(destinationKey); it != destinations_.end())
        co_return it->second;
    if (destinations_.size() >= maxRememberedDestinations)
        destinations_.clear();

    auto metadata = base_;
    metadata.network = Network::udp;
    metadata.setDestination(destination);
    Target target;
    RouteDecision route;
    try {
        route = co_await withTimeout(context_.router->route(metadata), context_.dial.options.timeout);
        if (chainRejects(route.chain) || !chainCarriesUdp(route.chain)) {
            // The router has said so, once per line.
            if (!chainRejects(route.chain))
                context_.write(config::LogLevel::Debug, "[UDP] " + destinationKey + " via " + chainName(route.chain) +
                                                            ": the route cannot carry UDP");
            destinations_[destinationKey] = target;
            co_return target;
        }
        // The router has turned a fake address into the name it stands for: the name goes out.
        target.sendTo = metadata.destination();
        auto key = routeKey(route);
        if (metadata.fakeIp)
            key += destinationKey;
        if (auto it = flows_.find(key); it != flows_.end()) {
            target.flow = it->second;
            destinations_[destinationKey] = target;
            co_return target;
        }
        if (metadata.fakeIp)
            limitFakeFlows();
        auto flow = std::make_shared<Flow>();
        if (metadata.fakeIp)
            flow->answersFrom = destination;
        flow->line = chainName(route.chain);
        flow->connection =
            co_await withTimeout(openChainPacketConn(route.chain, context_.dial), context_.dial.options.timeout);
        std::weak_ptr<UdpAssociation> weak = weak_from_this();
        auto executor = control_->executor();
        flow->registration = context_.tracker->open(metadata, route, [executor, weak] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock())
                    self->close();
            });
        });
        if (closed_) {
            flow->connection->close();
            co_return target;
        }
        flows_[key] = flow;
        if (metadata.fakeIp)
            fakeFlowKeys_.push_back(key);
        target.flow = flow;
        destinations_[destinationKey] = target;
        asio::co_spawn(executor, replyLoop(flow), asio::detached);
    } catch (const system_error &e) {
        tellLineFailure(route, destinationKey, userText(e));
    }
    co_return target;
}

void UdpAssociation::tellLineFailure(const RouteDecision &route, const std::string &destination,
                                     const std::string &reason)
{
    if (route.chain.empty()) { // not routed
        context_.write(config::LogLevel::Warning, "[UDP] " + destination + ": " + reason);
        return;
    }
    const auto line = chainName(route.chain);
    const auto rule = route.rule + (route.rulePayload.empty() ? "" : "," + route.rulePayload);
    if (context_.toldUdpLines && !context_.toldUdpLines->first(rule + '\x1f' + line + '\x1f' + reason)) {
        context_.write(config::LogLevel::Debug, "[UDP] " + destination + " via " + line + ": " + reason);
        return;
    }
    context_.write(config::LogLevel::Warning,
                   "[UDP] " + rule + ": " + line + ": " + reason + "; its datagrams are dropped");
}

void UdpAssociation::limitFakeFlows()
{
    if (fakeFlowKeys_.size() < maxFakeFlows)
        return;
    auto it = flows_.find(fakeFlowKeys_.front());
    fakeFlowKeys_.pop_front();
    if (it == flows_.end())
        return;
    auto flow = it->second;
    flows_.erase(it);
    std::erase_if(destinations_, [&flow](const auto &entry) { return entry.second.flow == flow; });
    // Its reply loop ends with the connection, and the flow's record with it.
    flow->connection->close();
}

awaitable<void> UdpAssociation::replyLoop(std::shared_ptr<Flow> flow)
{
    auto self = shared_from_this();
    for (;;) {
        if (auto ec = co_await flow->connection->waitReadable()) {
            // A flow closed on purpose is no longer listed; one whose line failed (its stream ended or
            // carried what cannot be read) takes the association with it, as the client's own stream would.
            if (!closed_ && std::ranges::any_of(flows_, [&](const auto &entry) { return entry.second == flow; })) {
                context_.write(config::LogLevel::Warning, "[UDP] " + flow->line + ": the line failed: " + ec.message());
                close();
            }
            co_return;
        }
        auto buffer = PooledBuffer::acquire(datagramBufferSize);
        std::span<std::uint8_t> room(buffer.data() + headerRoom, buffer.size() - headerRoom);
        auto [ec, source, n] = co_await flow->connection->receive(room);
        if (ec) {
            if (ec == asio::error::operation_aborted || closed_)
                co_return;
            continue;
        }
        if (closed_ || !clientEndpoint_)
            co_return;
        std::vector<std::uint8_t> header{0, 0, 0};
        appendSocksAddress(header, flow->answersFrom ? *flow->answersFrom : source);
        auto *start = buffer.data() + headerRoom - header.size();
        std::memcpy(start, header.data(), header.size());
        auto [sendError, sent] =
            co_await socket_.async_send_to(asio::buffer(start, header.size() + n), *clientEndpoint_, asTuple);
        if (!sendError) {
            flow->registration->meter().addDown(n);
            activity_.touch();
        }
    }
}

} // namespace tamsk::net
