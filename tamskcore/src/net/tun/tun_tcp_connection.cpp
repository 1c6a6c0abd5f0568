#include "net/tun/tun_tcp_connection.h"

#include "net/tun/ip_packet.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

namespace tamsk::net {

namespace {

constexpr std::size_t receiveCapacity = 1024 * 1024; // the most the program may send ahead of the relay
constexpr std::size_t sendCapacity = 1024 * 1024;    // the most the relay may write ahead of the program
constexpr std::uint8_t offeredScale = 6;
constexpr auto initialRto = std::chrono::milliseconds(200);
constexpr auto maxRto = std::chrono::seconds(10);
constexpr int maxRetransmissions = 8;
// A segment's payload stays in the device's packet buffer (sparing a copy) when it fills half of it or more, so that
// the queue holds at most twice the memory of the bytes in it.
constexpr std::size_t keptPayloadMinimum = 32 * 1024;

std::uint32_t initialSequence()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator();
}

} // namespace

std::size_t TcpFlowKeyHash::operator()(const TcpFlowKey &key) const
{
    std::hash<asio::ip::address> addressHash;
    std::size_t hash = addressHash(key.client) * 31 + addressHash(key.target);
    return hash * 131 + (std::size_t(key.clientPort) << 16 | key.targetPort);
}

TunTcpConnection::TunTcpConnection(asio::any_io_executor executor, TcpPacketSink &sink, TcpFlowKey key,
                                   const TcpSegment &syn, unsigned mtu)
    : executor_(std::move(executor)), sink_(&sink), key_(std::move(key)), iss_(initialSequence()), sndUna_(iss_),
      sndNxt_(iss_), rto_(initialRto), rcvNxt_(syn.seq + 1)
{
    const unsigned headers = key_.client.is_v4() ? 40 : 60;
    mss_ = std::min<unsigned>(syn.mss.value_or(536), mtu - headers);
    if (syn.windowScale) {
        peerScale_ = *syn.windowScale;
        ourScale_ = offeredScale;
    }
    sndWnd_ = syn.window; // a SYN's window is never scaled
}

TunTcpConnection::~TunTcpConnection() = default;

std::size_t TunTcpConnection::receiveRoom() const
{
    return receiveCapacity - std::min(receiveCapacity, receiveQueue_.size());
}

std::uint16_t TunTcpConnection::advertisedWindow()
{
    lastAdvertised_ = receiveRoom();
    return static_cast<std::uint16_t>(std::min<std::size_t>(lastAdvertised_ >> ourScale_, 0xffff));
}

void TunTcpConnection::sendSegment(std::uint32_t seq, std::uint8_t flags, std::size_t sendOffset, std::size_t size)
{
    if (!sink_)
        return;
    TcpHeaderFields fields{key_.target, key_.targetPort, key_.client, key_.clientPort, seq, rcvNxt_, flags, 0};
    if (flags & tcp_flags::syn) {
        fields.mss = static_cast<std::uint16_t>(mss_);
        if (peerScale_ != 0 || ourScale_ != 0)
            fields.windowScale = ourScale_;
        lastAdvertised_ = receiveRoom();
        fields.window = static_cast<std::uint16_t>(std::min<std::size_t>(lastAdvertised_, 0xffff));
    } else {
        fields.window = advertisedWindow();
    }
    pieces_.clear();
    sendQueue_.pieces(sendOffset, size, pieces_);
    if (flags & tcp_flags::ack)
        ackPending_ = false;
    sink_->sendSegment(fields, pieces_, mss_);
}

void TunTcpConnection::sendControl(std::uint8_t flags)
{
    sendSegment(flags & tcp_flags::syn ? iss_ : sndNxt_, flags, 0, 0);
}

bool TunTcpConnection::accept()
{
    if (state_ != State::connecting)
        return false;
    state_ = State::synReceived;
    sndNxt_ = iss_ + 1;
    sendControl(tcp_flags::syn | tcp_flags::ack);
    rtoDeadline_ = Clock::now() + rto_;
    return true;
}

void TunTcpConnection::refuse()
{
    if (state_ == State::closed)
        return;
    sendSegment(0, tcp_flags::rst | tcp_flags::ack, 0, 0);
    finish(true);
}

void TunTcpConnection::onSegment(const TcpSegment &segment)
{
    if (state_ == State::closed)
        return;
    if (segment.has(tcp_flags::rst)) {
        finish(true);
        return;
    }
    if (segment.has(tcp_flags::syn)) {
        if (state_ == State::synReceived && segment.seq + 1 == rcvNxt_)
            sendControl(tcp_flags::syn | tcp_flags::ack); // our SYN-ACK was lost
        return;
    }
    if (state_ == State::connecting || !segment.has(tcp_flags::ack))
        return;
    if (state_ == State::synReceived) {
        if (segment.ack != iss_ + 1)
            return;
        state_ = State::established;
        sndUna_ = iss_ + 1;
        rtoDeadline_.reset();
        rto_ = initialRto;
    }

    const auto previousWindow = sndWnd_;
    sndWnd_ = std::uint32_t(segment.window) << peerScale_;
    if (sndWnd_ == 0)
        retransmissions_ = 0; // a program that answers our probes with a closed window is alive, only slow
    if (seqBefore(sndUna_, segment.ack) && !seqBefore(sndNxt_, segment.ack)) {
        std::uint32_t acked = segment.ack - sndUna_;
        if (finSent_ && segment.ack == sndNxt_) {
            finAcked_ = true;
            --acked;
        }
        sendQueue_.consume(acked);
        sndUna_ = segment.ack;
        duplicateAcks_ = 0;
        retransmissions_ = 0;
        rto_ = initialRto;
        rtoDeadline_ = sndUna_ == sndNxt_ ? std::nullopt : std::optional(Clock::now() + rto_);
        wake(writeWaiter_);
    } else if (segment.ack == sndUna_ && segment.payload.empty() && sndUna_ != sndNxt_ && sndWnd_ == previousWindow &&
               ++duplicateAcks_ == 3) {
        sndNxt_ = sndUna_; // fast retransmit: go back to the first unacknowledged byte
        finSent_ = false;
    }

    if (!segment.payload.empty() && orphaned_) {
        refuse(); // nobody reads any more, as a closed socket answers bytes that still arrive
        return;
    }
    if (!segment.payload.empty()) {
        if (segment.seq == rcvNxt_ && !finReceived_) {
            const auto take = std::min(segment.payload.size(), receiveRoom());
            if (take > 0) {
                queueReceived(handOver(segment.payload.first(take)));
                rcvNxt_ += static_cast<std::uint32_t>(take);
                wake(readWaiter_);
            }
        }
        ackPending_ = true;
    }
    if (segment.has(tcp_flags::fin) && !finReceived_ &&
        segment.seq + static_cast<std::uint32_t>(segment.payload.size()) == rcvNxt_) {
        finReceived_ = true;
        ++rcvNxt_;
        ackPending_ = true;
        wake(readWaiter_);
    }
    trySend();
    if (ackPending_ && sink_)
        sink_->ackLater(shared_from_this());
    if (finAcked_ && (finReceived_ || orphaned_))
        finish(false);
}

void TunTcpConnection::trySend()
{
    if (state_ != State::established || finSent_)
        return;
    for (;;) {
        const std::uint32_t inFlight = sndNxt_ - sndUna_;
        if (inFlight >= sendQueue_.size())
            break;
        const std::size_t unsent = sendQueue_.size() - inFlight;
        const std::size_t allowed = sndWnd_ > inFlight ? sndWnd_ - inFlight : 0;
        const std::size_t size = std::min({unsent, allowed, sink_->segmentLimit(mss_, key_.client.is_v6())});
        if (size == 0)
            break;
        const auto flags = static_cast<std::uint8_t>(tcp_flags::ack | (size == unsent ? tcp_flags::psh : 0));
        sendSegment(sndNxt_, flags, inFlight, size);
        sndNxt_ += static_cast<std::uint32_t>(size);
        if (!rtoDeadline_)
            rtoDeadline_ = Clock::now() + rto_;
    }
    if (finQueued_ && sndNxt_ - sndUna_ == sendQueue_.size()) {
        sendControl(tcp_flags::fin | tcp_flags::ack);
        ++sndNxt_;
        finSent_ = true;
        if (!rtoDeadline_)
            rtoDeadline_ = Clock::now() + rto_;
    }
}

void TunTcpConnection::onTick(Clock::time_point now)
{
    if (state_ == State::closed || state_ == State::connecting)
        return;
    const bool stalled = state_ == State::established && sndUna_ == sndNxt_ && !sendQueue_.empty() && sndWnd_ == 0;
    if (stalled && !rtoDeadline_)
        rtoDeadline_ = now + rto_;
    if (!rtoDeadline_ || now < *rtoDeadline_)
        return;
    if (++retransmissions_ > maxRetransmissions) {
        refuse();
        return;
    }
    rto_ = std::min<Clock::duration>(rto_ * 2, maxRto);
    rtoDeadline_ = now + rto_;
    if (state_ == State::synReceived) {
        sendControl(tcp_flags::syn | tcp_flags::ack);
        return;
    }
    if (stalled) {
        // A closed window: a probe below the window makes the program tell its current one.
        sendSegment(sndNxt_ - 1, tcp_flags::ack, 0, 0);
        return;
    }
    sndNxt_ = sndUna_;
    finSent_ = false;
    trySend();
}

void TunTcpConnection::sendPendingAck()
{
    if (ackPending_ && state_ != State::closed)
        sendSegment(sndNxt_, tcp_flags::ack, 0, 0);
}

void TunTcpConnection::finish(bool reset)
{
    if (state_ == State::closed)
        return;
    state_ = State::closed;
    reset_ = reset;
    rtoDeadline_.reset();
    sendQueue_.clear();
    if (sink_)
        sink_->forget(key_);
    wake(readWaiter_);
    wake(writeWaiter_);
}

void TunTcpConnection::detach()
{
    sink_ = nullptr;
    finish(true);
}

void TunTcpConnection::wake(asio::steady_timer *slot)
{
    if (slot)
        slot->cancel();
}

// Waits for a wake-up; false when the calling coroutine was cancelled. A coroutine is only ever destroyed
// after it resumed (cancellation resumes it too), so the slot never outlives the timer it points to.
awaitable<bool> TunTcpConnection::waitFor(asio::steady_timer *TunTcpConnection::*slot)
{
    asio::steady_timer timer(executor_, asio::steady_timer::time_point::max());
    this->*slot = &timer;
    co_await timer.async_wait(asTuple);
    if (this->*slot == &timer)
        this->*slot = nullptr;
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() == asio::cancellation_type::none;
}

std::span<const std::uint8_t> TunTcpConnection::handOver(std::span<const std::uint8_t> bytes)
{
    if (!receiveQueue_.empty() || handedOver_ == waitingRead_.size())
        return bytes;
    const auto count = std::min(bytes.size(), waitingRead_.size() - handedOver_);
    std::memcpy(static_cast<std::uint8_t *>(waitingRead_.data()) + handedOver_, bytes.data(), count);
    handedOver_ += count;
    return bytes.subspan(count);
}

void TunTcpConnection::queueReceived(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= keptPayloadMinimum && sink_)
        if (auto buffer = sink_->takePacketBuffer(bytes)) {
            receiveQueue_.adopt(std::move(buffer), bytes);
            return;
        }
    receiveQueue_.append(bytes);
}

awaitable<IoResult> TunTcpConnection::readSome(asio::mutable_buffer buffer)
{
    while (receiveQueue_.empty()) {
        if (finReceived_)
            co_return IoResult{asio::error::eof, 0};
        if (state_ == State::closed)
            co_return IoResult{reset_ ? asio::error::connection_reset : asio::error::operation_aborted, 0};
        // Bytes that arrive meanwhile go straight into the buffer, sparing the queue's copy.
        waitingRead_ = buffer;
        handedOver_ = 0;
        const bool woken = co_await waitFor(&TunTcpConnection::readWaiter_);
        waitingRead_ = {};
        if (handedOver_ > 0) // bytes handed over are the reader's even when it was cancelled meanwhile
            co_return IoResult{error_code{}, std::exchange(handedOver_, 0)};
        if (!woken)
            co_return IoResult{asio::error::operation_aborted, 0};
    }
    const auto size = std::min(buffer.size(), receiveQueue_.size());
    receiveQueue_.copyOut(0, static_cast<std::uint8_t *>(buffer.data()), size);
    receiveQueue_.consume(size);
    // Tell the program about room it can use now, rather than at its next segment.
    if (state_ == State::established &&
        receiveRoom() >= lastAdvertised_ + std::max<std::size_t>(receiveCapacity / 4, mss_))
        sendSegment(sndNxt_, tcp_flags::ack, 0, 0);
    co_return IoResult{error_code{}, size};
}

awaitable<error_code> TunTcpConnection::waitReadable()
{
    while (receiveQueue_.empty() && !finReceived_ && state_ != State::closed) {
        const bool woken = co_await waitFor(&TunTcpConnection::readWaiter_);
        if (!woken)
            co_return asio::error::operation_aborted;
    }
    co_return error_code{};
}

awaitable<error_code> TunTcpConnection::waitForSendRoom(std::size_t size)
{
    for (;;) {
        if (state_ == State::closed || finQueued_)
            co_return asio::error::broken_pipe;
        if (sendQueue_.empty() || sendQueue_.size() + size <= sendCapacity)
            co_return error_code{};
        const bool woken = co_await waitFor(&TunTcpConnection::writeWaiter_);
        if (!woken)
            co_return asio::error::operation_aborted;
    }
}

awaitable<IoResult> TunTcpConnection::write(asio::const_buffer buffer)
{
    std::span<const std::uint8_t> rest(static_cast<const std::uint8_t *>(buffer.data()), buffer.size());
    const auto total = rest.size();
    while (!rest.empty()) {
        if (auto ec = co_await waitForSendRoom(1))
            co_return IoResult{ec, total - rest.size()};
        const auto take = std::min(sendCapacity - std::min(sendCapacity, sendQueue_.size()), rest.size());
        sendQueue_.append(rest.first(take));
        rest = rest.subspan(take);
        trySend();
    }
    co_return IoResult{error_code{}, total};
}

awaitable<IoResult> TunTcpConnection::writeBuffer(PooledBuffer buffer, std::size_t size)
{
    // Bytes that fill half their buffer or more stay in it until the program acknowledges them, sparing a copy (the
    // queue then holds at most twice the memory of its bytes, as the receiving side's).
    if (size < buffer.size() / 2)
        co_return co_await write(asio::buffer(buffer.data(), size));
    if (auto ec = co_await waitForSendRoom(size))
        co_return IoResult{ec, 0};
    const std::span<const std::uint8_t> bytes(buffer.data(), size);
    sendQueue_.adopt(std::move(buffer), bytes);
    trySend();
    co_return IoResult{error_code{}, size};
}

void TunTcpConnection::shutdownWrite()
{
    if (state_ == State::closed || finQueued_)
        return;
    finQueued_ = true;
    trySend();
}

void TunTcpConnection::close()
{
    if (state_ == State::closed)
        return;
    // As a socket's close after shutdown: the bytes the owner wrote still reach the program, however slowly it
    // reads them, and the connection ends once its FIN is acknowledged.
    if (state_ == State::established && finQueued_ && receiveQueue_.empty() && !finAcked_) {
        orphaned_ = true;
        return;
    }
    if (state_ == State::connecting || !(finReceived_ && finSent_))
        sendSegment(sndNxt_, tcp_flags::rst | tcp_flags::ack, 0, 0);
    finish(true);
}

} // namespace tamsk::net
