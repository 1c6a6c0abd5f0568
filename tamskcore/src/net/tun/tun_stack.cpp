/*
 * Runs a user-space network stack over the TUN device on the device's executor. readLoop waits for
 * readability, reads up to readBatch packets into a pooled buffer, dispatches each by protocol,
 * then sends the acknowledgements that connections queued through ackLater. TCP flows live in tcp_
 * as TunTcpConnection objects keyed by addresses and ports; new ones are relayed by serveTunnel
 * or, for hijacked DNS, answered here. UDP datagrams go either to the DNS hijack or into per-flow
 * UdpFlow entries in udp_, each opened asynchronously through the router; queued datagrams are
 * sent in order and replies written back as IP packets. tickLoop drives the TCP timers every 50 ms
 * and closes idle UDP flows once a second; stop posts shutdownHere to the executor and waits for
 * it.
 */
#include "net/tun/tun_stack.h"

#include "net/dns/dns_stream.h"
#include "net/inbound/tunnel.h"
#include "net/io/buffer_pool.h"
#include "net/io/with_timeout.h"
#include "net/outbound/chain_dialer.h"
#include "net/tun/ip_packet.h"

#include <array>
#include <cstdint>
#include <future>

namespace tamsk::net {

namespace {

// Beyond maxTcpConnections a new SYN is answered with a reset, beyond maxUdpFlows a new UDP flow
// is dropped, and a flow with maxPendingDatagrams queued drops further datagrams.
constexpr std::size_t maxTcpConnections = 65536;
constexpr std::size_t maxUdpFlows = 16384;
constexpr std::size_t maxPendingDatagrams = 256;
constexpr std::size_t readBatch = 256; // packets handled before the acknowledgements go out
constexpr auto tickInterval = std::chrono::milliseconds(50);
constexpr std::size_t datagramBufferSize = 64 * 1024;
// A segment the device cuts may fill an IP packet of 64 KiB with the largest headers; an IPv4 one, where the
// kernel reads longer packets, one of the relay's bulk buffers (each segment costs the receiving program a pass
// through its TCP receive path and a wake-up, which larger ones share out over more bytes).
constexpr std::size_t largeSegmentPayload = 65535 - maxTcpHeadersSize;
constexpr std::size_t largeIpv4SegmentPayload = PooledBuffer::bulkSize;
constexpr auto dnsStreamIdleTimeout = std::chrono::seconds(10);
// The smallest pooled size that holds any packet the device hands over.
constexpr std::size_t packetBufferSize = PooledBuffer::sealedStreamingSize;
// tryRead is given readBufferSize bytes of each pooled packet buffer.
static_assert(packetBufferSize >= readBufferSize);

// Builds a reset the way TCP answers an unexpected segment: addresses and ports are swapped; with
// ACK set the reset takes the segment's ack as its seq, else it acknowledges everything the
// segment occupied. A SYN with seq 1000 and no payload gets RST|ACK with ack 1001.
std::vector<std::uint8_t> resetFor(const ip::Packet &packet, const TcpSegment &segment)
{
    TcpHeaderFields fields{packet.destination, segment.destinationPort, packet.source, segment.sourcePort};
    if (segment.has(tcp_flags::ack)) {
        fields.seq = segment.ack;
        fields.flags = tcp_flags::rst;
    } else {
        fields.ack = segment.seq + static_cast<std::uint32_t>(segment.payload.size()) +
                     (segment.has(tcp_flags::syn) ? 1 : 0) + (segment.has(tcp_flags::fin) ? 1 : 0);
        fields.flags = tcp_flags::rst | tcp_flags::ack;
    }
    // The buffer is sized to the headers alone; the packet carries no payload.
    std::vector<std::uint8_t> bytes(tcpPayloadOffset(fields));
    writeTcpPacket(bytes, fields, 0);
    return bytes;
}

// A query over TCP answered through the hijack (which remembers the names of the addresses); empty when it
// must not be answered here, which ends the connection.
awaitable<std::vector<std::uint8_t>> answerHijacked(std::shared_ptr<DnsHijack> hijack, std::vector<std::uint8_t> query,
                                                    DnsHijack::Ask ask)
{
    auto reply = co_await hijack->answer(std::move(query), std::move(ask));
    co_return reply.value_or(std::vector<std::uint8_t>{});
}

} // namespace

// ready is set once the connection is open, sending while a sendLoop runs, and closed stops
// sending and replies; lastActive drives idle expiry.
struct TunStack::UdpFlow
{
    udp::endpoint client;
    udp::endpoint target;
    Metadata metadata;
    std::unique_ptr<PacketConn> connection;
    ConnectionTracker::Registration registration;
    std::vector<std::vector<std::uint8_t>> pending;
    bool ready = false;
    bool sending = false;
    bool closed = false;
    Clock::time_point lastActive = Clock::now();
};

TunStack::TunStack(std::shared_ptr<TunDevice> device, asio::any_io_executor executor, TunStackSettings settings)
    : device_(std::move(device)), executor_(std::move(executor)), settings_(std::move(settings)), ticker_(executor_)
{
}

void TunStack::start()
{
    // Both coroutines hold shared_from_this, so the stack must be owned by a shared_ptr and lives
    // until both have ended.
    asio::co_spawn(executor_, readLoop(), asio::detached);
    asio::co_spawn(executor_, tickLoop(), asio::detached);
}

void TunStack::stop()
{
    std::promise<void> done;
    auto finished = done.get_future();
    // `done` is captured by reference, which holds only because stop waits below; a thread that is
    // the only one running executor_ would wait here forever.
    asio::post(executor_, [self = shared_from_this(), &done] {
        self->shutdownHere();
        done.set_value();
    });
    finished.wait();
}

void TunStack::shutdownHere()
{
    // Runs once; later calls find stopped_ set.
    if (stopped_)
        return;
    stopped_ = true;
    ticker_.cancel();
    // Closing the device makes readLoop's pending wait complete with an error.
    device_->close();
    // The maps are moved out before the loops, so detach and closeFlow can erase from tcp_ and
    // udp_ without breaking the iteration.
    auto connections = std::move(tcp_);
    tcp_.clear();
    for (auto &[key, connection] : connections)
        connection->detach();
    auto flows = std::move(udp_);
    udp_.clear();
    for (auto &[key, flow] : flows)
        closeFlow(flow);
    // Drops the references to connections still waiting for their acknowledgement.
    acks_.clear();
}

void TunStack::update(TunStackSettings settings)
{
    // Replaced on the executor, between handlers; running coroutines keep the context, hijack and
    // ask they already copied.
    asio::post(executor_, [self = shared_from_this(), settings = std::move(settings)]() mutable {
        self->settings_ = std::move(settings);
    });
}

void TunStack::sendPacket(std::span<const std::uint8_t> packet)
{
    // After shutdown, packets are silently discarded.
    if (!stopped_)
        device_->writePacket(packet);
}

void TunStack::sendSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                           std::size_t mss)
{
    // Only a segment the device refused, and only one larger than largeSegmentPayload, is sent
    // again in parts of at most that size; a smaller refused segment is left to TCP
    // retransmission.
    if (stopped_ || writeSegment(fields, payload, mss))
        return;
    // A segment beyond 64 KiB needs larger blocks of contiguous memory in the kernel, which a fragmented one may
    // not find: the same bytes go in packets of 64 KiB instead of waiting for a retransmission.
    if (payloadSize(payload) > largeSegmentPayload)
        cutSegment(fields, payload, largeSegmentPayload,
                   [&](const TcpHeaderFields &part, std::span<const std::span<const std::uint8_t>> pieces) {
                       writeSegment(part, pieces, mss);
                   });
}

bool TunStack::writeSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                            std::size_t mss)
{
    std::array<std::uint8_t, maxTcpHeadersSize> storage;
    // The span is cut to the exact header length for these fields, inside storage sized for the
    // largest headers.
    const std::span<std::uint8_t> headers(storage.data(), tcpPayloadOffset(fields));
    // The same flag goes to writeTcpHeaders and decides whether the vnet header asks the kernel to
    // finish the checksum.
    const bool offloaded = device_->offloads().checksum;
    writeTcpHeaders(headers, fields, payload, offloaded);
    // pieces_ is a member reused by every write: the headers first, then the payload pieces in
    // order.
    pieces_.assign(1, headers);
    pieces_.insert(pieces_.end(), payload.begin(), payload.end());
    const auto ipHeader = ip::headerSize(fields.source);
    // The TCP header length is the headers' size minus the IP header; with mss the kernel can cut
    // the payload into segments. Without checksum offload a default header asks for nothing.
    return device_->write(pieces_, offloaded ? vnet::forTcpSegment(fields.source.is_v6(), ipHeader,
                                                                   headers.size() - ipHeader, payloadSize(payload), mss)
                                             : vnet::Header{});
}

// The largest payload one write may carry: mss without segmentation offload; with it, for example
// mss 1460 on IPv6 gives largeSegmentPayload, and IPv4 with largeIpv4Segments gives the bulk
// buffer size; max keeps a larger mss.
std::size_t TunStack::segmentLimit(std::size_t mss, bool v6) const
{
    const auto offloads = device_->offloads();
    if (!offloads.segmentation)
        return mss;
    return std::max(mss, offloads.largeIpv4Segments && !v6 ? largeIpv4SegmentPayload : largeSegmentPayload);
}

void TunStack::forget(const TcpFlowKey &key)
{
    tcp_.erase(key);
}

void TunStack::ackLater(const std::shared_ptr<TunTcpConnection> &connection)
{
    acks_.push_back(connection);
}

// Gives the current read buffer to a caller whose bytes lie inside it, so packet data can be kept
// without a copy; readLoop then acquires a fresh buffer. Bytes outside it, or a buffer already
// taken, give an empty one.
PooledBuffer TunStack::takePacketBuffer(std::span<const std::uint8_t> bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(readBuffer_.data());
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data());
    if (!readBuffer_ || first < start || first + bytes.size() > start + readBuffer_.size())
        return {};
    return std::move(readBuffer_);
}

awaitable<void> TunStack::readLoop()
{
    auto self = shared_from_this();
    // A local copy keeps the device alive across the awaits.
    auto device = device_;
    while (!stopped_) {
        const auto waited = co_await device->waitReadable();
        // A wait error, such as the one from closing the device, ends the loop.
        if (waited || stopped_)
            break;
        for (std::size_t i = 0; i < readBatch && !stopped_; ++i) {
            // A new buffer is acquired only after a packet took the previous one.
            if (!readBuffer_)
                readBuffer_ = PooledBuffer::acquire(packetBufferSize);
            const auto packet = device->tryRead({readBuffer_.data(), readBufferSize});
            if (!packet)
                break;
            handlePacket(*packet);
        }
        // Acknowledgements go out after the batch, so one can cover several segments of a
        // connection.
        for (auto &connection : acks_)
            connection->sendPendingAck();
        acks_.clear();
    }
}

awaitable<void> TunStack::tickLoop()
{
    auto self = shared_from_this();
    auto lastUdpCheck = Clock::now();
    while (!stopped_) {
        ticker_.expires_after(tickInterval);
        auto [ec] = co_await ticker_.async_wait(asTuple);
        if (ec || stopped_)
            co_return;
        const auto now = Clock::now();
        std::vector<std::shared_ptr<TunTcpConnection>> connections;
        // A copy, because onTick may make a connection forget itself and erase from tcp_.
        connections.reserve(tcp_.size());
        for (auto &[key, connection] : tcp_)
            connections.push_back(connection);
        for (auto &connection : connections)
            connection->onTick(now);
        // UDP idle checks run at most once a second.
        if (now - lastUdpCheck < std::chrono::seconds(1))
            continue;
        lastUdpCheck = now;
        const auto idle = settings_.context->udpIdleTimeout;
        // Collected first, because closeFlow erases from udp_.
        std::vector<std::shared_ptr<UdpFlow>> expired;
        for (auto &[key, flow] : udp_)
            if (now - flow->lastActive > idle)
                expired.push_back(flow);
        for (auto &flow : expired)
            closeFlow(flow);
    }
}

void TunStack::handlePacket(const vnet::ReceivedPacket &received)
{
    // A damaged packet is dropped, as a kernel drops it: never a new flow, a ping answered or bytes relayed. One
    // the kernel made itself may come with its checksum left open, to be summed where it leaves the machine.
    auto packet = ip::parse(received.bytes);
    // checksumTrusted comes from the vnet header; otherwise the transport checksum is checked
    // here.
    if (!packet || (!received.checksumTrusted && !ip::transportChecksumHolds(*packet)))
        return;
    switch (packet->protocol) {
    case ip::protocolTcp:
        handleTcp(*packet);
        break;
    case ip::protocolUdp:
        handleUdp(*packet);
        break;
    case ip::protocolIcmp:
    case ip::protocolIcmp6:
        // Only pings to the device's own networks are answered; all others are dropped.
        if (inOwnNetwork(packet->destination))
            if (auto reply = ip::echoReply(*packet))
                sendPacket(*reply);
        break;
    default:
        break;
    }
}

bool TunStack::inOwnNetwork(const asio::ip::address &address) const
{
    for (const auto &network : settings_.networks)
        if (network.contains(address))
            return true;
    return false;
}

Metadata TunStack::metadataFor(Network network, const asio::ip::address &source, std::uint16_t sourcePort,
                               const asio::ip::address &target, std::uint16_t targetPort) const
{
    Metadata metadata;
    metadata.network = network;
    metadata.inboundType = "TUN";
    metadata.sourceIp = source;
    metadata.sourcePort = sourcePort;
    metadata.destinationIp = target;
    metadata.destinationPort = targetPort;
    // A fake address gets its name from fakeName, any other from the names the hijack remembers;
    // an unknown one leaves host empty.
    if (inOwnNetwork(target) && settings_.fakeName)
        metadata.host = settings_.fakeName(target).value_or("");
    else if (settings_.hijack)
        metadata.host = settings_.hijack->hostFor(target).value_or("");
    return metadata;
}

void TunStack::handleTcp(const ip::Packet &packet)
{
    auto segment = parseTcpSegment(packet.transport);
    if (!segment)
        return;
    TcpFlowKey key{packet.source, segment->sourcePort, packet.destination, segment->destinationPort};
    if (auto it = tcp_.find(key); it != tcp_.end()) {
        auto connection = it->second; // onSegment may forget it
        connection->onSegment(*segment);
        return;
    }
    // Only a SYN without ACK opens a flow; any other segment for an unknown key gets a reset,
    // except a reset itself, so two resets never answer each other.
    const bool opening = segment->has(tcp_flags::syn) && !segment->has(tcp_flags::ack);
    const bool dns = opening && hijacksDns(packet.destination, segment->destinationPort, true);
    auto metadata =
        metadataFor(Network::tcp, packet.source, segment->sourcePort, packet.destination, segment->destinationPort);
    // An address of the device's own network leads somewhere only as a fake address the resolver handed out.
    const bool leadsNowhere = inOwnNetwork(packet.destination) && metadata.host.empty() && !dns;
    if (!opening || tcp_.size() >= maxTcpConnections || leadsNowhere) {
        if (!segment->has(tcp_flags::rst))
            sendPacket(resetFor(packet, *segment));
        return;
    }
    // The connection is given the device MTU.
    auto connection = std::make_shared<TunTcpConnection>(executor_, *this, key, *segment, device_->mtu());
    tcp_.emplace(key, connection);
    if (dns)
        asio::co_spawn(executor_, serveDnsOverTcp(connection), asio::detached);
    else
        asio::co_spawn(executor_,
                       serveConnection(settings_.context, connection, std::move(metadata), bulkWriter()),
                       asio::detached);
}

asio::any_io_executor TunStack::bulkWriter() const
{
    // Two tries: the workers are handed out in turn, and the stack's own may come first.
    for (int i = 0; i < 2 && settings_.bulkWriter; ++i)
        if (auto executor = settings_.bulkWriter(); executor != executor_)
            return executor;
    return {};
}

bool TunStack::hijacksDns(const asio::ip::address &address, std::uint16_t port, bool overTcp) const
{
    // A hijack over TCP also needs answerOverTcp, and every hijack needs a resolver endpoint.
    return settings_.hijack && settings_.hijack->matches(address, port, overTcp) &&
           (!overTcp || settings_.answerOverTcp) && settings_.resolver && settings_.resolver();
}

awaitable<void> TunStack::serveDnsOverTcp(std::shared_ptr<TunTcpConnection> connection)
{
    auto self = shared_from_this();
    // If the handshake does not complete, nothing is served.
    if (!connection->accept())
        co_return;
    auto hijack = settings_.hijack;
    auto ask = settings_.answerOverTcp;
    // Copies taken now, so a later update does not change what this connection's queries go to.
    DnsStreamAnswer answer = [hijack, ask](std::vector<std::uint8_t> query) {
        return answerHijacked(hijack, std::move(query), ask);
    };
    co_await serveDnsStream(*connection, std::move(answer), dnsStreamIdleTimeout);
    // After the stream ends, a FIN goes out before the connection closes.
    connection->shutdownWrite();
    connection->close();
}

awaitable<void> TunStack::serveConnection(std::shared_ptr<const InboundContext> context,
                                          std::shared_ptr<TunTcpConnection> connection, Metadata metadata,
                                          asio::any_io_executor bulkWriter)
{
    // The handshake completes only once the target answered: a program sees a refused or unreachable target
    // as such, not as a connection that closes at once.
    std::function<awaitable<bool>(TunnelFailure)> answer = [connection](TunnelFailure failure) -> awaitable<bool> {
        // A failed target gets a refusal and false, so serveTunnel relays nothing; otherwise
        // accept's result tells it whether the handshake completed.
        if (failure != TunnelFailure::none) {
            connection->refuse();
            co_return false;
        }
        co_return connection->accept();
    };
    co_await serveTunnel(*context, connection, std::move(metadata), {}, answer, bulkWriter);
}

void TunStack::handleUdp(const ip::Packet &packet)
{
    const auto &transport = packet.transport;
    if (transport.size() < 8)
        return;
    // The length field must cover at least the 8-byte header and no more than the IP packet
    // carries; bytes past it are ignored. A 40-byte transport with length 28 gives a 20-byte
    // payload.
    const auto length = ip::read16(transport.data() + 4);
    if (length < 8 || length > transport.size())
        return;
    udp::endpoint client(packet.source, ip::read16(transport.data()));
    udp::endpoint target(packet.destination, ip::read16(transport.data() + 2));
    auto payload = transport.subspan(8, length - 8);
    if (settings_.hijack && settings_.hijack->matches(target.address(), target.port(), false)) {
        // Without a resolver endpoint the query is forwarded like any other datagram.
        if (auto resolver = settings_.resolver ? settings_.resolver() : std::nullopt) {
            asio::co_spawn(
                executor_,
                answerDns(client, target, std::vector<std::uint8_t>(payload.begin(), payload.end()), *resolver),
                asio::detached);
            return;
        }
    }
    forwardUdp(client, target, payload);
}

awaitable<void> TunStack::answerDns(udp::endpoint client, udp::endpoint target, std::vector<std::uint8_t> query,
                                    udp::endpoint resolver)
{
    auto self = shared_from_this();
    auto hijack = settings_.hijack;
    std::optional<std::vector<std::uint8_t>> reply;
    try {
        auto ask = DnsHijack::listenerAt(resolver);
        reply = co_await hijack->answer(query, std::move(ask));
    } catch (const system_error &) {
        co_return; // the program asks again
    }
    // The stack may have stopped during the await.
    if (stopped_)
        co_return;
    if (reply) {
        sendPacket(ip::udpPacket(target, client, *reply));
    } else if (!inOwnNetwork(target.address())) {
        forwardUdp(client, target, query); // the resolver's own lookup: to the server it was meant for
    }
}

void TunStack::forwardUdp(const udp::endpoint &client, const udp::endpoint &target,
                          std::span<const std::uint8_t> payload)
{
    const UdpKey key{client, target};
    auto found = udp_.find(key);
    if (found == udp_.end()) {
        auto metadata = metadataFor(Network::udp, client.address(), client.port(), target.address(), target.port());
        // An address of the device's own network leads somewhere only as a fake address the resolver handed out.
        if (udp_.size() >= maxUdpFlows || (inOwnNetwork(target.address()) && metadata.host.empty()))
            return;
        auto flow = std::make_shared<UdpFlow>();
        flow->client = client;
        flow->target = target;
        flow->metadata = std::move(metadata);
        found = udp_.emplace(key, std::move(flow)).first;
        // openFlow runs later; until it finishes, datagrams wait in pending and are sent by the
        // sendLoop it starts.
        asio::co_spawn(executor_, openFlow(found->second), asio::detached);
    }
    const auto &flow = found->second;
    flow->lastActive = Clock::now();
    // A closed flow keeps its entry until it goes idle and swallows datagrams meanwhile.
    if (flow->closed || flow->pending.size() >= maxPendingDatagrams)
        return;
    flow->pending.emplace_back(payload.begin(), payload.end());
    // A sendLoop starts only on an open flow with none already running.
    if (flow->ready && !flow->sending) {
        flow->sending = true;
        asio::co_spawn(executor_, sendLoop(flow), asio::detached);
    }
}

awaitable<void> TunStack::openFlow(std::shared_ptr<UdpFlow> flow)
{
    auto self = shared_from_this();
    auto context = settings_.context;
    const auto name = flow->metadata.destination().toString();
    try {
        // The route decision and the dial below are each bounded by the dial timeout.
        auto route = co_await withTimeout(context->router->route(flow->metadata), context->dial.options.timeout);
        // A rejecting route drops the flow silently; only a route that cannot carry UDP is logged.
        if (chainRejects(route.chain) || !chainCarriesUdp(route.chain)) {
            if (!chainRejects(route.chain))
                context->write(config::LogLevel::Warning, "[UDP] " + name + ": the route cannot carry UDP");
            flow->closed = true; // dropped until the flow goes idle
            flow->pending.clear();
            co_return;
        }
        auto connection =
            co_await withTimeout(openChainPacketConn(route.chain, context->dial), context->dial.options.timeout);
        // The flow may have closed or the stack stopped while dialing; the new connection is then
        // closed at once.
        if (flow->closed || stopped_) {
            connection->close();
            co_return;
        }
        flow->connection = std::move(connection);
        std::weak_ptr<UdpFlow> weakFlow = flow;
        std::weak_ptr<TunStack> weakSelf = self;
        auto executor = executor_;
        // The tracker's close callback is posted to the executor and holds weak pointers, so the
        // tracker keeps neither the flow nor the stack alive.
        flow->registration = context->tracker->open(flow->metadata, route, [executor, weakFlow, weakSelf] {
            asio::post(executor, [weakFlow, weakSelf] {
                auto flow = weakFlow.lock();
                auto self = weakSelf.lock();
                if (flow && self)
                    self->closeFlow(flow);
            });
        });
        flow->ready = true;
        asio::co_spawn(executor_, replyLoop(flow), asio::detached);
        // This sendLoop sends the datagrams queued while the flow was opening.
        flow->sending = true;
        asio::co_spawn(executor_, sendLoop(flow), asio::detached);
    } catch (const system_error &e) {
        context->write(config::LogLevel::Warning, "[UDP] " + name + ": " + e.code().message());
        flow->closed = true;
        flow->pending.clear();
    }
}

// One sender per flow at a time (`sending` is set by whoever starts it), so datagrams keep their order.
awaitable<void> TunStack::sendLoop(std::shared_ptr<UdpFlow> flow)
{
    // Ends once the queue is empty; forwardUdp starts a new loop for the next datagram.
    while (!flow->pending.empty() && !flow->closed) {
        auto datagram = std::move(flow->pending.front());
        flow->pending.erase(flow->pending.begin());
        const auto to = flow->metadata.destination();
        // A failed send drops the datagram, and only sent bytes are counted.
        const auto sendError = co_await flow->connection->send(to, datagram);
        if (!sendError && flow->registration)
            flow->registration->meter().addUp(datagram.size());
    }
    flow->sending = false;
}

awaitable<void> TunStack::replyLoop(std::shared_ptr<UdpFlow> flow)
{
    auto self = shared_from_this();
    while (!flow->closed && !stopped_) {
        const auto waited = co_await flow->connection->waitReadable();
        if (waited)
            break;
        if (flow->closed || stopped_)
            break;
        // A fresh 64 KiB pooled buffer per reply, room for any UDP datagram.
        auto buffer = PooledBuffer::acquire(datagramBufferSize);
        auto [ec, source, size] = co_await flow->connection->receive({buffer.data(), buffer.size()});
        if (ec) {
            // Abort or a closed flow ends the loop; any other receive error skips to the next
            // datagram.
            if (ec == asio::error::operation_aborted || flow->closed)
                break;
            continue;
        }
        // Answers come from the target the program addressed, in its address family; for a fake address from
        // the fake address itself, as the program sent to it and not to what its name resolved to.
        udp::endpoint from = flow->target;
        // The real source is used only for a real address, given as an IP in the client's family;
        // a client on IPv4 that gets an answer from an IPv6 source sees it come from the address
        // it sent to.
        if (!flow->metadata.fakeIp && !source.isDomain() &&
            normalizeAddress(source.ip).is_v4() == flow->client.address().is_v4())
            from = udp::endpoint(normalizeAddress(source.ip), source.port);
        sendPacket(ip::udpPacket(from, flow->client, {buffer.data(), size}));
        flow->lastActive = Clock::now();
        if (flow->registration)
            flow->registration->meter().addDown(size);
    }
}

void TunStack::closeFlow(const std::shared_ptr<UdpFlow> &flow)
{
    // The entry is erased only when it is this flow, so a newer flow under the same key stays.
    if (auto it = udp_.find(UdpKey{flow->client, flow->target}); it != udp_.end() && it->second == flow)
        udp_.erase(it);
    // A flow already closed with no connection, such as one whose open failed, has nothing more to
    // release.
    if (flow->closed && !flow->connection)
        return;
    flow->closed = true;
    flow->pending.clear();
    if (flow->connection)
        flow->connection->close();
    // Clearing the registration ends the flow's tracking.
    flow->registration = {};
}

} // namespace tamsk::net
