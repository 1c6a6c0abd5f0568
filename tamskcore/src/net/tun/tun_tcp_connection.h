#pragma once

#include "net/io/buffer_pool.h"
#include "net/io/stream.h"
#include "net/tun/byte_queue.h"
#include "net/tun/tcp_segment.h"

#include <functional>
#include <memory>

namespace tamsk::net {

// The two ends of a TCP connection seen on the TUN device.
struct TcpFlowKey
{
    asio::ip::address client;
    std::uint16_t clientPort = 0;
    asio::ip::address target;
    std::uint16_t targetPort = 0;

    bool operator==(const TcpFlowKey &) const = default;
};

struct TcpFlowKeyHash
{
    std::size_t operator()(const TcpFlowKey &key) const;
};

// What a connection needs of the TUN stack it lives on.
class TcpPacketSink
{
public:
    virtual ~TcpPacketSink() = default;
    // A segment with `fields` whose payload is the `payload` pieces; `mss` is the most the program takes in one.
    virtual void sendSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                             std::size_t mss) = 0;
    // The most payload one segment may carry: more than the MSS where the device cuts segments itself.
    virtual std::size_t segmentLimit(std::size_t mss, bool v6) const = 0;
    // The connection is over: the stack forgets it (the connection may live on in a relay's hands, closed).
    virtual void forget(const TcpFlowKey &key) = 0;
    // The connection has an acknowledgement to send once the packets read so far are handled.
    virtual void ackLater(const std::shared_ptr<class TunTcpConnection> &connection) = 0;
    // The buffer that holds `bytes` of the segment being handled, for the connection to keep them without a copy;
    // empty where they are not in a buffer of the stack's own.
    virtual PooledBuffer takePacketBuffer(std::span<const std::uint8_t> bytes) = 0;
};

// The core's end of one TCP connection that a program on this machine opened through the TUN device: a
// TCP endpoint in user space that acts as the target the program asked for, handed to the relay as a
// Stream. The local link loses almost nothing, so it keeps to the essentials: in-order receiving (a segment
// out of order is dropped and acknowledged with what we have; the sender repeats it), sending within the
// program's window, go-back-N retransmission on a time-out or three duplicate acknowledgements, window
// scaling. Every member runs on the stack's executor.
class TunTcpConnection final : public Stream, public std::enable_shared_from_this<TunTcpConnection>
{
public:
    TunTcpConnection(asio::any_io_executor executor, TcpPacketSink &sink, TcpFlowKey key, const TcpSegment &syn,
                     unsigned mtu);
    ~TunTcpConnection() override;

    const TcpFlowKey &key() const
    {
        return key_;
    }

    // The target answered: completes the handshake (SYN-ACK). Returns false when the program gave up.
    bool accept();
    // The target cannot be reached: resets the program's connection.
    void refuse();
    void onSegment(const TcpSegment &segment);
    // Retransmission and handshake time-outs; called by the stack a few times a second.
    void onTick(Clock::time_point now);
    void sendPendingAck();
    // The stack stops: ends the connection without a word to the program.
    void detach();

    asio::any_io_executor executor() override
    {
        return executor_;
    }
    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override;
    awaitable<IoResult> writeBuffer(PooledBuffer buffer, std::size_t size) override;
    awaitable<error_code> waitReadable() override;
    void shutdownWrite() override;
    void close() override;

private:
    enum class State
    {
        connecting,  // SYN seen, the target is being dialled
        synReceived, // SYN-ACK sent
        established,
        closed
    };

    void sendSegment(std::uint32_t seq, std::uint8_t flags, std::size_t sendOffset, std::size_t size);
    void sendControl(std::uint8_t flags);
    void trySend();
    void finish(bool reset);
    std::uint16_t advertisedWindow();
    // Puts what fits of `bytes` into the waiting read's buffer while the queue is empty; returns the rest.
    std::span<const std::uint8_t> handOver(std::span<const std::uint8_t> bytes);
    // Queues bytes of the segment being handled, in the stack's packet buffer where they fill enough of it.
    void queueReceived(std::span<const std::uint8_t> bytes);
    std::size_t receiveRoom() const;
    // Until the send queue has room for `size` more bytes (an empty one takes any size); an error once the connection
    // can send no more.
    awaitable<error_code> waitForSendRoom(std::size_t size);
    awaitable<bool> waitFor(asio::steady_timer *TunTcpConnection::*slot);
    static void wake(asio::steady_timer *slot);

    asio::any_io_executor executor_;
    TcpPacketSink *sink_;
    TcpFlowKey key_;
    State state_ = State::connecting;
    bool reset_ = false;
    unsigned mss_;
    std::uint8_t peerScale_ = 0;
    std::uint8_t ourScale_ = 0;

    std::uint32_t iss_;
    std::uint32_t sndUna_;
    std::uint32_t sndNxt_;
    std::uint32_t sndWnd_ = 0;
    ByteQueue sendQueue_; // bytes from sndUna_ on: sent and not yet acknowledged, then unsent
    bool finQueued_ = false;
    bool finSent_ = false;
    bool finAcked_ = false;
    bool orphaned_ = false; // closed by its owner after the write side was shut: sends what is queued, then ends
    int duplicateAcks_ = 0;
    int retransmissions_ = 0;
    Clock::duration rto_;
    std::optional<Clock::time_point> rtoDeadline_;

    std::uint32_t rcvNxt_;
    ByteQueue receiveQueue_;
    asio::mutable_buffer waitingRead_; // the buffer of a read waiting for bytes
    std::size_t handedOver_ = 0;       // bytes put into it
    bool finReceived_ = false;
    std::size_t lastAdvertised_ = 0;
    bool ackPending_ = false;

    std::vector<std::span<const std::uint8_t>> pieces_; // of the segment being sent

    asio::steady_timer *readWaiter_ = nullptr;
    asio::steady_timer *writeWaiter_ = nullptr;
};

} // namespace tamsk::net
